#include "taskbar_area.h"

namespace autorun {

namespace {

// How much of the (empty) screen above the taskbar the picture keeps, and
// how much of the taskbar beyond its last button.
const LONG kScreenAboveTaskbar = 90;
const LONG kMarginAfterLastButton = 40;

BOOL CALLBACK WidenToChild(HWND child, LPARAM lastRight) {
    RECT bounds{};
    auto* right = reinterpret_cast<LONG*>(lastRight);
    if (::IsWindowVisible(child) && ::GetWindowRect(child, &bounds) && bounds.right > *right) *right = bounds.right;
    return TRUE;
}

bool OnScreen(const RECT& area) {
    return area.left >= 0 && area.top >= 0 && area.right <= ::GetSystemMetrics(SM_CXSCREEN) &&
           area.bottom <= ::GetSystemMetrics(SM_CYSCREEN) && area.right > area.left && area.bottom > area.top;
}

}  // namespace

bool MinimisedWindowArea(HWND minimised, RECT* area, std::string* why) {
    const HWND taskbar = ::FindWindowA("Shell_TrayWnd", nullptr);
    RECT bar{};
    if (taskbar != nullptr && ::IsWindowVisible(taskbar) && ::GetWindowRect(taskbar, &bar) && OnScreen(bar)) {
        // Its buttons (the start button, one per window) are its children.
        LONG lastRight = bar.left;
        ::EnumChildWindows(taskbar, WidenToChild, reinterpret_cast<LPARAM>(&lastRight));
        *area = bar;
        if (lastRight > bar.left && lastRight + kMarginAfterLastButton < bar.right)
            area->right = lastRight + kMarginAfterLastButton;
        area->top = bar.top > kScreenAboveTaskbar ? bar.top - kScreenAboveTaskbar : 0;
        return true;
    }
    RECT own{};
    if (::GetWindowRect(minimised, &own) && OnScreen(own)) {
        *area = own;
        return true;
    }
    *why = "the screen has no taskbar and the minimised window is off the screen";
    return false;
}

}  // namespace autorun
