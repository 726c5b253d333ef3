#include "dorvikapp.h"

#include "command_line.h"
#include "dorvikdlg.h"

CDorvikApp theApp;

BEGIN_MESSAGE_MAP(CDorvikApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

BOOL CDorvikApp::InitInstance() {
    // Scripts and scheduled tasks start the program with a switch: they get
    // the command line and no window. Any other start shows the dialog, also
    // one with a dropped file or a stray word, which would otherwise end
    // unseen with a usage text nobody reads.
    const kelvrane::StartChoice start = kelvrane::ChooseProcessStart();
    if (start.runCommandLine) {
        m_nCommandLineExitCode = kelvrane::RunProcessCommandLine(start.arguments);
        m_bRanCommandLine = true;
        return FALSE;
    }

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

int CDorvikApp::ExitInstance() {
    const int frameworkExitCode = CWinApp::ExitInstance();
    return m_bRanCommandLine ? m_nCommandLineExitCode : frameworkExitCode;
}
