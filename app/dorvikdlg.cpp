#include "dorvikdlg.h"

#include "dorvikapp.h"

CDorvikDlg::CDorvikDlg(CWnd* parent) : CDialog(IDD_MAIN_DIALOG, parent) {
    m_hIcon = AfxGetApp()->LoadIcon(IDI_APP);
}

CDorvikDlg::~CDorvikDlg() = default;

BEGIN_MESSAGE_MAP(CDorvikDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_CONNECT, &CDorvikDlg::OnBnClickedConnect)
    ON_BN_CLICKED(IDC_MODEM_RESET, &CDorvikDlg::OnBnClickedModemReset)
    ON_CBN_DROPDOWN(IDC_PORT_LIST, &CDorvikDlg::OnCbnDropdownPortList)
    ON_MESSAGE(WM_DEVICECHANGE, &CDorvikDlg::OnDeviceChange)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

void CDorvikDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_CBString(pDX, IDC_PORT_LIST, m_strPortName);
}

BOOL CDorvikDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    CMenu* systemMenu = GetSystemMenu(FALSE);
    if (systemMenu != nullptr) {
        CString aboutText;
        aboutText.LoadString(IDS_ABOUTBOX);
        if (!aboutText.IsEmpty()) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutText);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    ShowWindow(SW_MINIMIZE);

    // Before the first discovery, so that a port arriving meanwhile is not
    // missed. Without it the list still follows the drop-down and the
    // devices-changed message, so a refusal is not worth a message box.
    m_portChangeNotice.Register(m_hWnd);
    try {
        FillPortList();
    } catch (const CString& error) {
        // The names found before the failure stay listed and a name can
        // still be typed, so start-up goes on after telling the user.
        MessageBox(error, "Error", MB_ICONERROR | MB_OK);
    }

    m_nPortIndex = static_cast<int>(AfxGetApp()->GetProfileInt("App Data", "COM Port", 0));
    CWnd* portList = GetDlgItem(IDC_PORT_LIST);
    portList->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(m_nPortIndex));
    portList->GetWindowText(m_strPortName);
    DisableResetControls();
    UpdateData(FALSE);
    m_bConnected = false;
    m_hComPort = INVALID_HANDLE_VALUE;
    return TRUE;
}

void CDorvikDlg::EnableResetControls() {
    GetDlgItem(IDC_MODEM_RESET)->EnableWindow(TRUE);
    GetDlgItem(IDC_PORT_LIST)->EnableWindow(FALSE);
}

void CDorvikDlg::DisableResetControls() {
    GetDlgItem(IDC_MODEM_RESET)->EnableWindow(FALSE);
    GetDlgItem(IDC_PORT_LIST)->EnableWindow(TRUE);
}
