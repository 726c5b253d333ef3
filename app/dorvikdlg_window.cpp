// The main dialog's window housekeeping: the About entry of the system menu
// and the icon drawn and dragged while the window is minimised.
#include "aboutdlg.h"
#include "dorvikdlg.h"

void CDorvikDlg::OnSysCommand(UINT id, LPARAM lParam) {
    // The low four bits of a system command are used by the window system itself.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else {
        CDialog::OnSysCommand(id, lParam);
    }
}

void CDorvikDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int iconWidth = ::GetSystemMetrics(SM_CXICON);
    const int iconHeight = ::GetSystemMetrics(SM_CYICON);
    CRect client;
    GetClientRect(&client);
    const int x = (client.Width() - iconWidth + 1) / 2;
    const int y = (client.Height() - iconHeight + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CDorvikDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }
