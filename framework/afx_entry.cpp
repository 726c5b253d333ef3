// The process entry point: everything the program does happens inside the
// application object's InitInstance.
#include "afx_app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    CWinApp* app = AfxGetApp();
    return app ? app->Main(instance) : 1;
}
