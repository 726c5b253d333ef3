#include "probed_dialog.h"

#include <utility>

ProbedDialog* ProbedDialog::s_current = nullptr;

ProbedDialog::ProbedDialog(std::function<void(ProbedDialog&)> probe) : m_probe(std::move(probe)) {}

BOOL ProbedDialog::OnInitDialog() {
    const BOOL result = CDorvikDlg::OnInitDialog();
    s_current = this;
    ::SetTimer(m_hWnd, 1, 10, &ProbedDialog::OnTimer);
    return result;
}

void CALLBACK ProbedDialog::OnTimer(HWND window, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(window, id);
    s_current->m_probe(*s_current);
    ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}
