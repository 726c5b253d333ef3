// A dialog that start-up leaves hidden (the About box) is centred when it is
// shown: over its owner while the owner can be seen, else over the work area
// of the owner's monitor, and always inside that work area.
#include <gtest/gtest.h>

#include <algorithm>

#include "scripted_dialog.h"

namespace {

using frameworktest::ScriptedDialog;

RECT PrimaryWorkArea() {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    const POINT origin{0, 0};
    ::GetMonitorInfoA(::MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

enum class OwnerShown { Normal, Minimised, Hidden };

struct CentreCase {
    const char* what;
    // The owner's top-left corner, from the work area's top-left (x, y) or
    // from its bottom-right (when `fromFarEdge`).
    int x;
    int y;
    bool fromFarEdge;
    OwnerShown shown;
    // Where the box must go: centred over the owner or over the work area,
    // then moved inside the work area.
    bool overOwner;
};

constexpr int kOwnerWidth = 400;
constexpr int kOwnerHeight = 300;

LONG Centred(LONG low, LONG high, LONG size) { return low + (high - low - size) / 2; }

TEST(DialogCentre, HiddenDialogOpensCentredAndInsideTheOwnersWorkArea) {
    const CentreCase cases[] = {
        {"owner inside the work area", 100, 80, false, OwnerShown::Normal, true},
        {"owner dragged partly off the right and bottom edges", -100, -80, true, OwnerShown::Normal, true},
        {"owner dragged partly off the left and top edges", -350, -260, false, OwnerShown::Normal, true},
        {"owner minimised", 100, 80, false, OwnerShown::Minimised, false},
        {"owner hidden", -350, -260, false, OwnerShown::Hidden, false},
    };
    const RECT work = PrimaryWorkArea();
    ASSERT_GT(work.right - work.left, kOwnerWidth);
    for (const CentreCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int left = c.fromFarEdge ? work.right + c.x : work.left + c.x;
        const int top = c.fromFarEdge ? work.bottom + c.y : work.top + c.y;
        HWND ownerWindow = ::CreateWindowExA(0, "STATIC", "Owner", WS_POPUP | WS_CAPTION, left, top,
                                             kOwnerWidth, kOwnerHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(ownerWindow, nullptr);
        if (c.shown != OwnerShown::Hidden) ::ShowWindow(ownerWindow, SW_SHOWNORMAL);
        if (c.shown == OwnerShown::Minimised) ::ShowWindow(ownerWindow, SW_MINIMIZE);
        RECT ownerRect{};
        ::GetWindowRect(ownerWindow, &ownerRect);
        CWnd owner;
        owner.m_hWnd = ownerWindow;

        ScriptedDialog box(IDD_TEST_HIDDEN, &owner);
        RECT shownAt{};
        bool visible = false;
        // The box is shown when its queue first runs empty; on a busy machine
        // the start timer can come first. Look again until it is shown, for
        // at most 10 s.
        const ULONGLONG giveUpAt = ::GetTickCount64() + 10000;
        box.onStarted = [&](ScriptedDialog& self) {
            visible = ::IsWindowVisible(self.m_hWnd) != FALSE;
            if (!visible && ::GetTickCount64() < giveUpAt) {
                self.StartAgainLater();
                return;
            }
            ::GetWindowRect(self.m_hWnd, &shownAt);
            self.EndDialog(IDOK);
        };
        box.DoModal();
        owner.m_hWnd = nullptr;
        ::DestroyWindow(ownerWindow);

        ASSERT_TRUE(visible);
        const LONG width = shownAt.right - shownAt.left;
        const LONG height = shownAt.bottom - shownAt.top;
        const RECT& area = c.overOwner ? ownerRect : work;
        LONG x = Centred(area.left, area.right, width);
        LONG y = Centred(area.top, area.bottom, height);
        x = std::max(work.left, std::min(x, work.right - width));
        y = std::max(work.top, std::min(y, work.bottom - height));
        EXPECT_EQ(shownAt.left, x);
        EXPECT_EQ(shownAt.top, y);
        EXPECT_GE(shownAt.left, work.left);
        EXPECT_GE(shownAt.top, work.top);
        EXPECT_LE(shownAt.right, work.right);
        EXPECT_LE(shownAt.bottom, work.bottom);
    }
}

}  // namespace
