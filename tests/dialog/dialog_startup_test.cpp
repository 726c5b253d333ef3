// How the dialog starts: its template as it shows on screen, minimised in
// the Disconnected state, the port list and the stored index.
#include "dialog_fixture.h"

namespace dialog_test {
namespace {

using testing_support::ComboItems;
using testing_support::WindowText;

// Expected to match the static control's text exactly, spaces included.
constexpr char kInstructions[] =
    "Steps to perform modem reset:  Make sure no application is connected to the COM port.  1) enter/select COM "
    "port mapped to modem.   2) click Connect button.    3) click Modem Reset button.    4) click Close/Exit "
    "button.";

// One child window as expected, listed in the order GetWindow walks them.
struct ControlSeen {
    WORD id;
    const char* className;
    const char* text;
    LONG style;
};

class DialogStartup : public DialogFixture {};

TEST_F(DialogStartup, ShowsItsTemplateMinimisedAndDisconnected) {
    AddPorts({{"COM5", {}}});
    Launch();
    EXPECT_TRUE(::IsIconic(m_dialog));
    EXPECT_EQ(WindowText(m_dialog), kMainCaption);
    const LONG style = ::GetWindowLongA(m_dialog, GWL_STYLE);
    // Requires these bits to be present; other bits may also be set.
    const LONG wanted = static_cast<LONG>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX);
    EXPECT_EQ(style & wanted, wanted);
    EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
    EXPECT_NE(::GetWindowLongA(m_dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0) << "own taskbar button";

    // In tab order; Modem Reset is disabled by start-up, the rest as the template has them.
    const ControlSeen expected[] = {
        {IDCANCEL, "Button", "Close / Exit", 0x50010000},
        {kConnect, "Button", "Connect", 0x50010000},
        {kPortList, "ComboBox", "COM5", 0x50210102},
        {kModemReset, "Button", "Modem Reset", 0x58010000},
        {0xFFFF, "Static", kInstructions, 0x50020000},
    };
    // Walks siblings from the first child onward, so both the order and the number of controls are
    // checked.
    HWND child = ::GetWindow(m_dialog, GW_CHILD);
    for (const ControlSeen& control : expected) {
        SCOPED_TRACE(control.text);
        ASSERT_NE(child, nullptr);
        // The cast to WORD makes a static control's ID compare equal to 0xFFFF whether it reads as
        // -1 or as 0xFFFF.
        EXPECT_EQ(static_cast<WORD>(::GetDlgCtrlID(child)), control.id);
        EXPECT_EQ(testing_support::ClassName(child), control.className);
        EXPECT_EQ(WindowText(child), control.text);
        // The combo box hands its scroll bar to its list, so the window itself no longer has one.
        const LONG mask = control.id == kPortList ? static_cast<LONG>(~WS_VSCROLL) : ~0L;
        EXPECT_EQ(::GetWindowLongA(child, GWL_STYLE) & control.style & mask, control.style & mask);
        // The check above only requires expected bits, so an extra WS_DISABLED would pass it. This
        // line requires the disabled bit to match exactly, and only Modem Reset's expected style
        // carries it.
        EXPECT_EQ(::GetWindowLongA(child, GWL_STYLE) & WS_DISABLED, control.style & WS_DISABLED);
        child = ::GetWindow(child, GW_HWNDNEXT);
    }

    ::ShowWindow(m_dialog, SW_RESTORE);
    ASSERT_TRUE(testing_support::WaitUntil(kStepTimeoutMs, [&] { return !::IsIconic(m_dialog); }));
    GUITHREADINFO gui{};
    gui.cbSize = sizeof(gui);
    // The focus of a window in another process is read through its GUI thread.
    ASSERT_TRUE(::GetGUIThreadInfo(::GetWindowThreadProcessId(m_dialog, nullptr), &gui));
    EXPECT_EQ(gui.hwndFocus, Control(IDCANCEL)) << "Close / Exit has the focus";
    RECT place{};
    ::GetWindowRect(m_dialog, &place);
    EXPECT_EQ(place.left, 0);
    EXPECT_EQ(place.top, 0);
}

// Each case wipes the store and starts its own process with a local AppProcess, so the fixture's
// m_app is never used here.
TEST_F(DialogStartup, StoredIndexSelectsAmongTheSortedPorts) {
    struct Case {
        const char* what;
        DWORD type;  // REG_NONE: nothing stored
        std::vector<BYTE> bytes;
        int selection;
        const char* portName;
    };
    const Case cases[] = {
        {"nothing stored", REG_NONE, {}, 0, "COM10"},
        {"index 2", REG_DWORD, {2, 0, 0, 0}, 2, "COM5"},
        {"index past the list", REG_DWORD, {5, 0, 0, 0}, -1, ""},
        {"a string", REG_SZ, {'2', 0}, 0, "COM10"},
        {"a two-byte value", REG_DWORD, {2, 0}, 0, "COM10"},
    };
    // Added out of order: the sorted list puts COM10 before COM3.
    AddPorts({{"COM5", {}}, {"COM3", {}}, {"COM10", {}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, kStoreKey);
        if (c.type != REG_NONE) StoreComPort("Kelvrane", c.type, c.bytes);
        testing_support::AppProcess app;
        std::string error;
        ASSERT_TRUE(app.Start(testing_support::KelvraneExe(), "", &error)) << error;
        HWND dialog = app.WaitForWindow(kMainCaption, kStepTimeoutMs);
        ASSERT_NE(dialog, nullptr);
        HWND list = ::GetDlgItem(dialog, kPortList);
        ASSERT_TRUE(testing_support::WaitUntil(kStepTimeoutMs, [&] {
            return !::IsWindowEnabled(::GetDlgItem(dialog, kModemReset));
        }));
        // Sorted as strings, so "COM10" comes before "COM3" because '1' is less than '3'.
        EXPECT_EQ(ComboItems(list), (std::vector<std::string>{"COM10", "COM3", "COM5"}));
        EXPECT_EQ(::SendMessageA(list, CB_GETCURSEL, 0, 0), c.selection);
        EXPECT_EQ(WindowText(list), c.portName);
        testing_support::PressButton(dialog, IDCANCEL);
        DWORD code = 0;
        EXPECT_TRUE(app.WaitForExit(kStepTimeoutMs, &code));
    }
}

TEST_F(DialogStartup, FirstStartCreatesTheEmptyStoreAndNoPortsMeansAnEmptyList) {
    Launch();
    EXPECT_TRUE(ComboItems(Control(kPortList)).empty());
    EXPECT_EQ(WindowText(Control(kPortList)), "");
    EXPECT_EQ(State().connectText, "Connect");
    EXPECT_TRUE(State().listEnabled);
    EXPECT_FALSE(State().resetEnabled);
    testing_support::MessageBoxSeen box;
    EXPECT_FALSE(testing_support::WaitForMessageBox(m_app.Id(), 300, &box, {m_dialog})) << box.text;
    testing_support::PressButton(m_dialog, IDCANCEL);
    ASSERT_TRUE(WaitForExit());

    HKEY key = nullptr;
    const std::string section = std::string(kStoreKey) + "\\Kelvrane\\App Data";
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, section.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    // Starting at 99 makes the check fail if the query leaves the count unwritten.
    DWORD values = 99;
    ::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                       nullptr, nullptr);
    ::RegCloseKey(key);
    EXPECT_EQ(values, 0u) << "the program never writes its settings";
}

// The stored index is looked up under the executable's own name. Here "Renamed" holds 1, which
// picks COM5 from the sorted COM3, COM5, whereas the 0 stored under "Kelvrane" would have picked
// COM3.
TEST_F(DialogStartup, ARenamedExecutableReadsItsOwnKey) {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const std::string renamed = std::string(temp) + "Renamed.exe";
    ASSERT_TRUE(::CopyFileA(testing_support::KelvraneExe().c_str(), renamed.c_str(), FALSE));
    AddPorts({{"COM5", {}}, {"COM3", {}}});
    StoreComPort("Kelvrane", REG_DWORD, {0, 0, 0, 0});
    StoreComPort("Renamed", REG_DWORD, {1, 0, 0, 0});
    Launch(renamed);
    EXPECT_EQ(WindowText(Control(kPortList)), "COM5");
    testing_support::PressButton(m_dialog, IDCANCEL);
    EXPECT_TRUE(WaitForExit());
    ::DeleteFileA(renamed.c_str());
}

}  // namespace
}  // namespace dialog_test
