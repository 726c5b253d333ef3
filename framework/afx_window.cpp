#include "afx_window.h"

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window->m_hWnd) {
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }

CWnd* CWnd::GetDlgItem(int id) const {
    HWND child = ::GetDlgItem(m_hWnd, id);
    if (child == nullptr) return nullptr;
    CWnd& wrapper = m_children[child];
    wrapper.m_hWnd = child;
    return &wrapper;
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

BOOL CWnd::DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const UINT code = message == WM_COMMAND ? HIWORD(wParam) : 0;
    const UINT id = message == WM_COMMAND ? LOWORD(wParam) : 0;
    const afx::MessageMapEntry* entry = afx::FindEntry(GetMessageMap(), message, code, id);
    if (entry == nullptr) return FALSE;
    m_defaultRequested = false;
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
    return m_defaultRequested ? FALSE : TRUE;
}
