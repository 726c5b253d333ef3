#include "afx_dialog.h"

#include "afx_app.h"

void DDX_CBString(CDataExchange* pDX, int id, CString& value) {
    HWND combo = pDX->PrepareCtrl(id);
    if (combo == nullptr) return;
    if (pDX->m_bSaveAndValidate) {
        value = CString::FromWindowText(combo);
        return;
    }
    if (value.IsEmpty()) {
        // An empty prefix would match every entry; it stands for "no port".
        ::SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        ::SetWindowTextA(combo, "");
        return;
    }
    const LRESULT found = ::SendMessageA(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(static_cast<const char*>(value)));
    if (found == CB_ERR) ::SetWindowTextA(combo, value);
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) {
    m_modalResult = result;
    m_modalRunning = false;
    // Wakes the modal loop if it is waiting for a message.
    if (m_hWnd) ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
}

HWND CDialog::ModalOwner() const {
    if (m_pParentWnd) return m_pParentWnd->m_hWnd;
    // Without an explicit parent, the application's main window owns the
    // dialog, unless the dialog is the main window itself.
    CWinApp* app = AfxGetApp();
    CWnd* main = app ? app->m_pMainWnd : nullptr;
    if (main == nullptr || main == this || !::IsWindow(main->m_hWnd)) return nullptr;
    return main->m_hWnd;
}

INT_PTR CDialog::DoModal() {
    HWND owner = ModalOwner();
    m_modalRunning = true;
    m_modalResult = -1;
    HWND window = ::CreateDialogParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_nIDTemplate),
                                       owner, &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    if (window == nullptr) {
        m_modalRunning = false;
        return -1;
    }
    if (owner) ::EnableWindow(owner, FALSE);
    RunModalLoop();
    // The owner is enabled again before the dialog goes, so that it gets the
    // activation back instead of some other application.
    if (owner) {
        ::EnableWindow(owner, TRUE);
        ::SetActiveWindow(owner);
    }
    ::DestroyWindow(window);
    m_hWnd = nullptr;
    return m_modalResult;
}

namespace {

void CenterOver(HWND window, HWND owner) {
    RECT area;
    if (owner && !::IsIconic(owner)) {
        ::GetWindowRect(owner, &area);
    } else {
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT self;
    ::GetWindowRect(window, &self);
    const int width = self.right - self.left;
    const int height = self.bottom - self.top;
    ::SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                   area.top + (area.bottom - area.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void CDialog::RunModalLoop() {
    // A dialog that start-up left hidden is centred and shown when its queue
    // first runs empty; one that start-up showed (even minimised) stays as it is.
    bool showPending = true;
    MSG msg;
    while (m_modalRunning) {
        if (showPending && !::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            showPending = false;
            if (!::IsWindowVisible(m_hWnd)) {
                CenterOver(m_hWnd, ::GetWindow(m_hWnd, GW_OWNER));
                ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
            }
            continue;
        }
        const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT belongs to the outer loop, if there is one.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got == -1) break;
        if (!::IsDialogMessageA(m_hWnd, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* dialog = nullptr;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        ::SetWindowLongPtrA(window, DWLP_USER, lParam);
        dialog->m_hWnd = window;
    } else {
        dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(window, DWLP_USER));
    }
    if (dialog == nullptr) return FALSE;
    // No exception may cross into the window system.
    try {
        return dialog->HandleMessage(message, wParam, lParam);
    } catch (...) {
        if (message == WM_INITDIALOG) dialog->EndDialog(-1);
        return FALSE;
    }
}

INT_PTR CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return OnInitDialog();
    LRESULT result = 0;
    if (DispatchMessageMap(message, wParam, lParam, &result)) {
        // These messages return their result straight from the dialog procedure.
        if (message == WM_QUERYDRAGICON) return static_cast<INT_PTR>(result);
        ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    CWinApp* app = AfxGetApp();
    if (app && app->OnCmdMsg(id, code)) return TRUE;
    if (code != BN_CLICKED) return FALSE;
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}
