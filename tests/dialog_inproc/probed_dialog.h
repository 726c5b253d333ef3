// The main dialog run modally inside the test process, with a probe that is
// called from its own message loop once start-up is over; the dialog ends
// when the probe returns. Its members are open to the probe.
#pragma once

#include <functional>

#include "dorvikdlg.h"

class ProbedDialog : public CDorvikDlg {
public:
    explicit ProbedDialog(std::function<void(ProbedDialog&)> probe);
    using CDorvikDlg::m_bBlockWrites;
    using CDorvikDlg::m_bConnected;
    using CDorvikDlg::m_discoveryCalls;
    using CDorvikDlg::m_hIcon;
    using CDorvikDlg::m_portChangeNotice;

    void PressConnect() { SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CONNECT, BN_CLICKED)); }
    void TypePortName(const char* name) { ::SetDlgItemTextA(m_hWnd, IDC_PORT_LIST, name); }

protected:
    BOOL OnInitDialog() override;

private:
    static void CALLBACK OnTimer(HWND window, UINT, UINT_PTR id, DWORD);

    static ProbedDialog* s_current;
    std::function<void(ProbedDialog&)> m_probe;
};
