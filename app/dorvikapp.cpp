#include "dorvikapp.h"

#include "dorvikdlg.h"

CDorvikApp theApp;

BEGIN_MESSAGE_MAP(CDorvikApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

BOOL CDorvikApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey("Local AppWizard-Generated Applications");

    CDorvikDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    // The dialog is the whole program: returning FALSE ends the process
    // instead of entering an application message loop.
    m_pMainWnd = nullptr;
    return FALSE;
}
