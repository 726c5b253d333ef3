// CDorvikApp: start-up runs the main dialog once and ends the program with it.
#pragma once

#include "afx.h"

class CDorvikApp : public CWinApp {
public:
    CDorvikApp() = default;
    ~CDorvikApp() override = default;
    BOOL InitInstance() override;

protected:
    DECLARE_MESSAGE_MAP()
};

extern CDorvikApp theApp;
