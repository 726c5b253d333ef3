// The main dialog's USB UART members: register requests on the open port,
// the chip probe that chooses the write form, and the modem reset.
#include "dorvikdlg.h"
#include "modem_reset.h"
#include "uart_registers.h"

uint16_t CDorvikDlg::ReadUartReg(uint16_t reg, uint8_t block) {
    if (m_hComPort == INVALID_HANDLE_VALUE) return 0;
    const kelvrane::RegResult read = kelvrane::ReadUartRegister(m_hComPort, reg, block, m_bBlockWrites != FALSE);
    if (!read.ok()) {
        // A refused, timed-out or short read all mean the value is unknown.
        MessageBox("Error in Reading from USB_UART Reg!", "Error", MB_ICONERROR | MB_OK);
        return 0;
    }
    return read.value;
}

void CDorvikDlg::WriteUartReg(uint16_t reg, uint16_t value, uint8_t block) {
    if (m_hComPort == INVALID_HANDLE_VALUE) return;
    const kelvrane::RegResult written =
        kelvrane::WriteUartRegister(m_hComPort, reg, value, block, m_bBlockWrites != FALSE);
    if (!written.ok()) MessageBox("Error in Writing to USB_UART Reg!", "Error", MB_ICONERROR | MB_OK);
}

void CDorvikDlg::ProbeChip() {
    const uint16_t value = ReadUartReg(kelvrane::kChipProbeRegister, kelvrane::kChipProbeBlock);
    m_bBlockWrites = kelvrane::BlockWritesForProbeValue(value) ? TRUE : FALSE;
}

void CDorvikDlg::OnBnClickedModemReset() {
    // Every write is made even when an earlier one failed: each failure has
    // shown its own message already.
    for (const kelvrane::RegWrite& write : kelvrane::kModemResetSequence)
        WriteUartReg(write.reg, write.value, write.block);
}
