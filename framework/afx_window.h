// CWnd and the small GDI and menu wrappers the dialogs draw and decorate with.
#pragma once

#include <map>
#include <memory>

#include "afx_cmdtarget.h"
#include "afx_string.h"

class CMenu {
public:
    HMENU m_hMenu = nullptr;
    BOOL AppendMenu(UINT flags, UINT_PTR idNewItem = 0, const char* newItem = nullptr) {
        return ::AppendMenuA(m_hMenu, flags, idNewItem, newItem);
    }
};

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class CWnd;

class CDC {
public:
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
};

// A device context for painting a window inside its WM_PAINT handler.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    // A wrapper of the child control with this identifier, owned by this
    // window; nullptr when there is no such control.
    CWnd* GetDlgItem(int id) const;

    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    void SetWindowText(const char* text) { ::SetWindowTextA(m_hWnd, text); }
    void GetWindowText(CString& text) const { text = CString::FromWindowText(m_hWnd); }
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }
    HICON SetIcon(HICON icon, BOOL bigIcon);
    // The window's system menu; with revert TRUE the menu is reset and nullptr returned.
    CMenu* GetSystemMenu(BOOL revert);
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

protected:
    // Handlers whose default is the window system's own processing.
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    // Asks for the window system's default processing of the message whose
    // handler is running.
    void Default();

    // Runs this window's map entry for a message; FALSE when the message is
    // left to the window system (no entry, or the handler called Default()).
    BOOL DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    // One per message whose handler is running, innermost first. A handler
    // that runs a nested message loop (a message box, a modal dialog) lets
    // other messages be dispatched before it returns; each keeps its own
    // answer here instead of overwriting the outer one's.
    struct DispatchFrame {
        DispatchFrame* outer;
        bool defaultRequested;
    };

    // Held by pointer: a standard container's element type must be complete
    // where the container is declared, and CWnd is not complete here.
    mutable std::map<HWND, std::unique_ptr<CWnd>> m_children;
    CMenu m_systemMenu;
    DispatchFrame* m_dispatchFrame = nullptr;
};
