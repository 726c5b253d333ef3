// Message maps route to the most derived class's entry and fall back on the
// base class's, and a handler can leave a message to the window system.
#include <gtest/gtest.h>

#include "afx.h"

namespace {

class BaseWindow : public CWnd {
public:
    int baseClicks = 0;
    void OnBaseButton() { ++baseClicks; }
    // Calls DispatchMessageMap directly; no window is created, since m_hWnd is never set. lParam
    // is last so tests can leave it out.
    BOOL Route(UINT message, WPARAM wParam, LRESULT* result, LPARAM lParam = 0) {
        return DispatchMessageMap(message, wParam, lParam, result);
    }

protected:
    DECLARE_MESSAGE_MAP()
};

// The base map handles only a click on button 10.
BEGIN_MESSAGE_MAP(BaseWindow, CWnd)
    ON_BN_CLICKED(10, &BaseWindow::OnBaseButton)
END_MESSAGE_MAP()

class DerivedWindow : public BaseWindow {
public:
    int derivedClicks = 0;
    int sysCommands = 0;
    int dropDowns = 0;
    bool paintByDefault = false;
    WPARAM messageWParam = 0;
    LPARAM messageLParam = 0;
    void OnDerivedButton() { ++derivedClicks; }
    void OnListDropDown() { ++dropDowns; }
    LRESULT OnDeviceChange(WPARAM wParam, LPARAM lParam) {
        messageWParam = wParam;
        messageLParam = lParam;
        // A distinct value, so the test can see it arrive in the result.
        return 0x5678;
    }
    void OnSysCommand(UINT, LPARAM) { ++sysCommands; }
    void OnPaint() {
        // CWnd::OnPaint asks for default processing, which makes Route return FALSE.
        if (paintByDefault) CWnd::OnPaint();
    }
    // A distinct value, so the test can see it passed back as the result.
    HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(static_cast<INT_PTR>(0x1234)); }

protected:
    DECLARE_MESSAGE_MAP()
};

// Chains to BaseWindow's map, so id 10, absent here, is found by falling back.
BEGIN_MESSAGE_MAP(DerivedWindow, BaseWindow)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(20, &DerivedWindow::OnDerivedButton)
    ON_CBN_DROPDOWN(31, &DerivedWindow::OnListDropDown)
    ON_MESSAGE(WM_DEVICECHANGE, &DerivedWindow::OnDeviceChange)
END_MESSAGE_MAP()

TEST(MessageMap, RoutesCommandsAlongTheClassChain) {
    DerivedWindow window;
    LRESULT result = 0;
    EXPECT_TRUE(window.Route(WM_COMMAND, MAKEWPARAM(20, BN_CLICKED), &result));
    EXPECT_TRUE(window.Route(WM_COMMAND, MAKEWPARAM(10, BN_CLICKED), &result));
    // An entry needs both the control id and the notification code to match.
    EXPECT_FALSE(window.Route(WM_COMMAND, MAKEWPARAM(30, BN_CLICKED), &result)) << "no entry for id 30";
    EXPECT_FALSE(window.Route(WM_COMMAND, MAKEWPARAM(20, BN_SETFOCUS), &result)) << "other notification";
    EXPECT_TRUE(window.Route(WM_COMMAND, MAKEWPARAM(31, CBN_DROPDOWN), &result));
    EXPECT_FALSE(window.Route(WM_COMMAND, MAKEWPARAM(31, CBN_CLOSEUP), &result)) << "other notification";
    EXPECT_FALSE(window.Route(WM_COMMAND, MAKEWPARAM(20, CBN_DROPDOWN), &result)) << "drop-down of another id";
    EXPECT_EQ(window.derivedClicks, 1);
    // The id-10 click reached the base handler and the id-20 click only the derived one.
    EXPECT_EQ(window.baseClicks, 1);
    EXPECT_EQ(window.dropDowns, 1);
}

TEST(MessageMap, HandlersReturnResultsOrAskForDefaultProcessing) {
    DerivedWindow window;
    LRESULT result = 0;
    EXPECT_TRUE(window.Route(WM_QUERYDRAGICON, 0, &result));
    EXPECT_EQ(result, 0x1234);
    EXPECT_TRUE(window.Route(WM_SYSCOMMAND, SC_CLOSE, &result));
    EXPECT_EQ(window.sysCommands, 1);
    EXPECT_TRUE(window.Route(WM_PAINT, 0, &result));
    window.paintByDefault = true;
    EXPECT_FALSE(window.Route(WM_PAINT, 0, &result)) << "Default() leaves the message to the window system";
    // Neither map has an entry for WM_SIZE.
    EXPECT_FALSE(window.Route(WM_SIZE, 0, &result));
}

TEST(MessageMap, MessageEntriesHandTheParametersOverAndReturnTheResult) {
    DerivedWindow window;
    LRESULT result = 0;
    // wParam and lParam reach the handler unchanged, and its return value becomes the result.
    EXPECT_TRUE(window.Route(WM_DEVICECHANGE, 0x8000, &result, 0x1000));
    EXPECT_EQ(result, 0x5678);
    EXPECT_EQ(window.messageWParam, 0x8000u);
    EXPECT_EQ(window.messageLParam, 0x1000);
}

}  // namespace
