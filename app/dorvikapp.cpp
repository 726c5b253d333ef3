#include "dorvikapp.h"

#include "command_line.h"
#include "dorvikdlg.h"

CDorvikApp theApp;

BEGIN_MESSAGE_MAP(CDorvikApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

BOOL CDorvikApp::InitInstance() {
    // Scripts and scheduled tasks run the program with arguments: they get
    // the command line and no window; only a bare start shows the dialog.
    const std::vector<std::string> arguments = kelvrane::ProcessArguments();
    if (!arguments.empty()) {
        m_nCommandLineExitCode = kelvrane::RunProcessCommandLine(arguments);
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
