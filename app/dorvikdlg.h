// CDorvikDlg: the main dialog. It owns all run-time state: the open port, the
// connected flag, the port name, the stored list index, the block-writes flag
// and the icon. Its members are spread over files by concern:
//   dorvikdlg.cpp           start-up, data exchange, control states, message map
//   dorvikdlg_window.cpp    system menu, About box, minimised icon
//   dorvikdlg_ports.cpp     port discovery, connect and disconnect
//   dorvikdlg_registers.cpp register requests, chip probe, modem reset
#pragma once

#include <cstdint>

#include "afx.h"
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

    void EnableResetControls();
    void DisableResetControls();
    // Lists the present serial ports; throws the error text (a CString) when
    // the discovery fails, after adding the names found before the failure.
    void FillPortList();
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

    DECLARE_MESSAGE_MAP()
};
