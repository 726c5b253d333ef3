#include "afx_dialog.h"

#include "afx_app.h"

#include <algorithm>
#include <exception>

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

// The work area (the screen without the task bar) of the monitor that holds
// most of `window`, or of the one it was on before it was minimised.
RECT WorkAreaOf(HWND window) {
    RECT area{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (::GetMonitorInfoA(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        area = monitor.rcWork;
    } else {
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    return area;
}

// Where a window of `size` starts along one axis: centred over [low, high),
// then moved into [workLow, workHigh); a window larger than the work area
// keeps its start (and with it its caption) inside.
LONG CentredStart(LONG low, LONG high, LONG size, LONG workLow, LONG workHigh) {
    const LONG centred = low + (high - low - size) / 2;
    return std::max(workLow, std::min(centred, workHigh - size));
}

// Centres `window` over its owner when the owner can be seen, else over the
// owner's monitor's work area, and keeps it inside that work area: an owner
// dragged partly off screen or onto another monitor takes the window there
// but never past the edge.
void CenterOver(HWND window, HWND owner) {
    const RECT work = WorkAreaOf(owner ? owner : window);
    RECT area = work;
    if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &area);
    RECT self;
    ::GetWindowRect(window, &self);
    const LONG x = CentredStart(area.left, area.right, self.right - self.left, work.left, work.right);
    const LONG y = CentredStart(area.top, area.bottom, self.bottom - self.top, work.top, work.bottom);
    ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The text of the exception being handled; empty when it carries none.
std::string CurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (const CString& error) {
        return error.str();
    } catch (...) {
        return std::string();
    }
}

// What the user was doing when a handler of `message` failed, in their words.
std::string FailedAction(HWND dialog, UINT message, WPARAM wParam) {
    switch (message) {
    case WM_INITDIALOG: return "Opening the window";
    case WM_PAINT: return "Drawing the window";
    case WM_SYSCOMMAND: return "The window menu command";
    case WM_COMMAND: {
        std::string text = CString::FromWindowText(::GetDlgItem(dialog, LOWORD(wParam))).str();
        text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
        if (!text.empty()) return "\"" + text + "\"";
        return "Command " + std::to_string(LOWORD(wParam));
    }
    default: {
        char text[40];
        wsprintfA(text, "Handling window message 0x%04X", message);
        return text;
    }
    }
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
        try {
            return dialog->OnHandlerFailure(message, wParam);
        } catch (...) {
            return FALSE;
        }
    }
}

INT_PTR CDialog::OnHandlerFailure(UINT message, WPARAM wParam) {
    const std::string reason = CurrentExceptionText();
    std::string text = FailedAction(m_hWnd, message, wParam) + " failed: " +
                       (reason.empty() ? std::string("an error without a description.") : reason);
    if (message == WM_INITDIALOG) {
        text += "\n\nThe window closes.";
        EndDialog(-1);
    }
    if (message == WM_PAINT) {
        // Left invalid, the window would ask to be drawn again at once, and
        // fail again: once reported, it stays as it is.
        ::ValidateRect(m_hWnd, nullptr);
        if (m_paintFailureReported) return TRUE;
        m_paintFailureReported = true;
    }
    ReportFailure(text);
    // The handler ran in part: the window system's default processing on top
    // of that half action could do what nobody asked for, so the message
    // counts as handled. Start-up ended the dialog; a drag icon stays the
    // window system's own.
    if (message == WM_INITDIALOG || message == WM_QUERYDRAGICON) return FALSE;
    ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, 0);
    return TRUE;
}

void CDialog::ReportFailure(const std::string& text) {
    // A failure while a report is open waits for it, so one box at a time
    // shows, and a failure repeated meanwhile shows once.
    if (std::find(m_pendingFailures.begin(), m_pendingFailures.end(), text) == m_pendingFailures.end())
        m_pendingFailures.push_back(text);
    if (m_showingFailure) return;
    m_showingFailure = true;
    while (!m_pendingFailures.empty()) {
        const std::string next = m_pendingFailures.front();
        MessageBox(next.c_str(), "Error", MB_ICONERROR | MB_OK);
        m_pendingFailures.erase(m_pendingFailures.begin());
    }
    m_showingFailure = false;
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
