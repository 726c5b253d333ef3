// The main dialog's serial-port members: listing the present ports, and
// connecting to and disconnecting from the chosen one.
#include "com_port.h"
#include "dorvikdlg.h"
#include "port_discovery.h"

void CDorvikDlg::FillPortList() {
    const kelvrane::PortDiscovery found = kelvrane::DiscoverSerialPorts(m_discoveryCalls);
    ReplacePortListEntries(found.names);
    if (!found.error.empty()) throw CString(found.error);
}

void CDorvikDlg::ReplacePortListEntries(const std::vector<std::string>& names) {
    CWnd* portList = GetDlgItem(IDC_PORT_LIST);
    for (LRESULT i = portList->SendMessage(CB_GETCOUNT) - 1; i >= 0; --i)
        portList->SendMessage(CB_DELETESTRING, static_cast<WPARAM>(i));
    // The list is sorted, so the control orders the names itself.
    for (const std::string& name : names)
        portList->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
}

BOOL CDorvikDlg::OpenComPort() {
    UpdateData(TRUE);
    m_hComPort = INVALID_HANDLE_VALUE;
    m_hComPort = kelvrane::OpenComPort(m_strPortName.str()).handle;
    return m_hComPort != INVALID_HANDLE_VALUE;
}

void CDorvikDlg::OnBnClickedConnect() {
    CWnd* connectButton = GetDlgItem(IDC_CONNECT);
    if (m_bConnected) {
        kelvrane::WindDownComPort(m_hComPort);
        m_hComPort = INVALID_HANDLE_VALUE;
        connectButton->SetWindowText("Connect");
        m_bConnected = false;
        DisableResetControls();
        if (m_bPortListStale) RefreshPortList();
        return;
    }
    UpdateData(TRUE);
    if (!OpenComPort()) {
        AfxMessageBox("Failed to open COM port!!!\n\n\n"
                      "Please select the right COM Port and the right Baud Rate\\Data bits\\Stop bits.",
                      MB_ICONERROR | MB_OK);
        return;
    }
    m_bConnected = true;
    connectButton->SetWindowText("Disconnect");
    ProbeChip();
    EnableResetControls();
}
