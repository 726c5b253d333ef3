#include "scripted_dialog.h"

namespace frameworktest {

BEGIN_MESSAGE_MAP(ScriptedDialog, CDialog)
    ON_WM_PAINT()
    ON_BN_CLICKED(IDC_TEST_ACT, &ScriptedDialog::OnAct)
    ON_BN_CLICKED(IDC_TEST_FINISH, &ScriptedDialog::OnFinish)
    ON_BN_CLICKED(IDCANCEL, &ScriptedDialog::OnClose)
END_MESSAGE_MAP()

BOOL ScriptedDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    ::SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (onInit) onInit();
    // Timers come only when the queue is empty: usually after a hidden dialog
    // is shown, but on a busy machine the timer can already be due when the
    // modal loop first looks (StartAgainLater waits for what a test needs).
    ::SetTimer(m_hWnd, 1, 10, &ScriptedDialog::OnStartTimer);
    return TRUE;
}

void CALLBACK ScriptedDialog::OnStartTimer(HWND window, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(window, id);
    auto* self = reinterpret_cast<ScriptedDialog*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self && self->onStarted) self->onStarted(*self);
}

void ScriptedDialog::OnAct() {
    if (onAct) onAct();
}

void ScriptedDialog::OnClose() {
    if (onCancel) {
        onCancel();
    } else {
        OnCancel();
    }
}

void ScriptedDialog::OnPaint() {
    ++paints;
    if (onPaint) onPaint();
    CWnd::OnPaint();
}

}  // namespace frameworktest
