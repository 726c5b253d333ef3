// CWinApp: the one application object. The framework's entry point hands
// control to its InitInstance; the process ends when that returns FALSE.
#pragma once

#include "afx_window.h"

class CWinApp : public CCmdTarget {
public:
    // appName nullptr: the name is the executable's file name without its extension.
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    // Runs the application's message loop (only when InitInstance returned TRUE).
    virtual int Run();
    // Its result is the process exit code.
    virtual int ExitInstance();

    // Keeps the profile under HKEY_CURRENT_USER\software\<key>\<application name>.
    void SetRegistryKey(const char* key);
    // The DWORD value `entry` of `section`; `defaultValue` when the store,
    // the key or a four-byte DWORD value is missing. Missing keys below
    // "software" are created (empty); "software" itself never is.
    UINT GetProfileInt(const char* section, const char* entry, int defaultValue);
    HICON LoadIcon(UINT id) const;
    void OnHelp();

    // Entry point plumbing, called by WinMain.
    int Main(HINSTANCE instance);

    CWnd* m_pMainWnd = nullptr;
    const char* m_pszAppName = nullptr;
    const char* m_pszRegistryKey = nullptr;
    HINSTANCE m_hInstance = nullptr;

protected:
    DECLARE_MESSAGE_MAP()

private:
    CString m_appName;
    CString m_registryKey;
};

CWinApp* AfxGetApp();
// A message box owned by the application's main window, captioned with the application name.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
// Dialogs here host no ActiveX controls; kept so start-up reads as it always has.
void AfxEnableControlContainer();

// The framework's help command.
constexpr UINT ID_HELP = 0xE146;
