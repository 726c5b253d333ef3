#include "afx_window.h"

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window->m_hWnd) {
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }

CWnd::CWnd() = default;
CWnd::~CWnd() = default;

CWnd* CWnd::GetDlgItem(int id) const {
    HWND child = ::GetDlgItem(m_hWnd, id);
    if (child == nullptr) return nullptr;
    std::unique_ptr<CWnd>& wrapper = m_children[child];
    if (!wrapper) wrapper = std::make_unique<CWnd>();
    wrapper->m_hWnd = child;
    return wrapper.get();
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

CMenu* CWnd::GetSystemMenu(BOOL revert) {
    m_systemMenu.m_hMenu = ::GetSystemMenu(m_hWnd, revert);
    return m_systemMenu.m_hMenu ? &m_systemMenu : nullptr;
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
    return ::MessageBoxA(m_hWnd, text, caption ? caption : "Error", type);
}

void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnPaint() { Default(); }
HCURSOR CWnd::OnQueryDragIcon() {
    Default();
    return nullptr;
}

void CWnd::Default() {
    if (m_dispatchFrame) m_dispatchFrame->defaultRequested = true;
}

BOOL CWnd::DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const UINT code = message == WM_COMMAND ? HIWORD(wParam) : 0;
    const UINT id = message == WM_COMMAND ? LOWORD(wParam) : 0;
    const afx::MessageMapEntry* entry = afx::FindEntry(GetMessageMap(), message, code, id);
    if (entry == nullptr) return FALSE;
    DispatchFrame frame{m_dispatchFrame, false};
    m_dispatchFrame = &frame;
    // The outer message's frame comes back however the handler ends.
    struct Restore {
        CWnd* window;
        DispatchFrame* outer;
        ~Restore() { window->m_dispatchFrame = outer; }
    } restore{this, frame.outer};
    *result = 0;
    if (entry->onVoid) {
        (this->*entry->onVoid)();
    } else if (entry->onSysCommand) {
        (this->*entry->onSysCommand)(static_cast<UINT>(wParam), lParam);
    } else if (entry->onQueryDragIcon) {
        *result = reinterpret_cast<LRESULT>((this->*entry->onQueryDragIcon)());
    } else if (entry->onMessage) {
        *result = (this->*entry->onMessage)(wParam, lParam);
    }
    return frame.defaultRequested ? FALSE : TRUE;
}
