// The main dialog's window housekeeping: the About entry of the system menu
// and the icon drawn and dragged while the window is minimised.
#include "aboutdlg.h"
#include "dorvikdlg.h"
#include "minimised_icon.h"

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
    const SIZE icon{::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON)};
    CRect client;
    GetClientRect(&client);
    const POINT origin = MinimisedIconOrigin(client, icon);
    dc.DrawIcon(origin.x, origin.y, m_hIcon);
}

HCURSOR CDorvikDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }
