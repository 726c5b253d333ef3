// CDorvikApp: start-up runs the main dialog once and ends the program with it;
// started with a switch, it runs the command line instead and shows no window.
#pragma once

#include "afx.h"

class CDorvikApp : public CWinApp {
public:
    CDorvikApp() = default;
    ~CDorvikApp() override = default;
    BOOL InitInstance() override;
    // The command line's exit code when one ran; otherwise the framework's.
    int ExitInstance() override;

protected:
    bool m_bRanCommandLine = false;
    int m_nCommandLineExitCode = 0;

    DECLARE_MESSAGE_MAP()
};

extern CDorvikApp theApp;
