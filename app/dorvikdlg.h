// CDorvikDlg: the main dialog. It owns all run-time state: the open port, the
// connected flag, the port name, the stored list index, the block-writes flag
// and the icon. Its members are spread over files by concern:
//   dorvikdlg.cpp           start-up, data exchange, control states, message map
//   dorvikdlg_window.cpp    system menu, About box, minimised icon
//   dorvikdlg_ports.cpp     port discovery, connect and disconnect
//   dorvikdlg_refresh.cpp   the port list brought up to date while running
//   dorvikdlg_registers.cpp register requests, chip probe, modem reset
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "afx.h"
#include "port_change_notice.h"
#include "port_discovery.h"
#include "resource.h"

class CDorvikDlg : public CDialog {
public:
    explicit CDorvikDlg(CWnd* parent = nullptr);
    ~CDorvikDlg() override;

    enum { IDD = IDD_MAIN_DIALOG };

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedConnect();
    void OnBnClickedModemReset();
    void OnCbnDropdownPortList();
    LRESULT OnDeviceChange(WPARAM event, LPARAM data);
    void OnDestroy();

    void EnableResetControls();
    void DisableResetControls();
    // Lists the present serial ports; throws the error text (a CString) when
    // the discovery fails, after adding the names found before the failure.
    void FillPortList();
    // Discovers the ports again and rebuilds the list, keeping the port
    // field's text; while Connected it only remembers that it is due. A
    // failed discovery leaves the list as it was, silently.
    void RefreshPortList();
    void ReplacePortListEntries(const std::vector<std::string>& names);
    BOOL OpenComPort();
    void ProbeChip();
    uint16_t ReadUartReg(uint16_t reg, uint8_t block);
    void WriteUartReg(uint16_t reg, uint16_t value, uint8_t block);

    HICON m_hIcon;
    HANDLE m_hComPort = INVALID_HANDLE_VALUE;
    bool m_bConnected = false;
    int m_nPortIndex = 0;
    CString m_strPortName;
    BOOL m_bBlockWrites = FALSE;
    // A change of ports was reported while Connected; the list is brought up
    // to date on Disconnect.
    bool m_bPortListStale = false;
    PortChangeNotice m_portChangeNotice;
    // The device-setup calls discovery makes: the system's own, unless a test
    // puts a failing one in place.
    kelvrane::DiscoveryCalls m_discoveryCalls;

    DECLARE_MESSAGE_MAP()
};
