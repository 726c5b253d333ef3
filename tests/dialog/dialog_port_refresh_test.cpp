// The port list follows bridges plugged in and pulled out while the program
// runs. Wine tells the dialog itself: every top-level window gets
// DBT_DEVNODES_CHANGED, and the dialog, registered for the serial ports'
// interface class, their arrival and removal; the tests plug and pull
// simulated bridges and wait, with a bound, for the list to follow. The port
// field's text stays as it was; nothing changes while Connected until
// Disconnect; no port is opened or sent anything meanwhile; a bridge pulled
// out while Connected leaves the program working.
//
// A port that appears without any notice (written straight into the
// device-setup registry, which no message announces) shows what else makes
// the dialog look again: opening the list, and a DBT_DEVTYP_PORT notice,
// which Wine never sends and the tests therefore send themselves.
#include <windows.h>
#include <dbt.h>

#include <cstddef>

#include "dialog_fixture.h"
#include "port_registry.h"
#include "process_handles.h"

namespace dialog_test {
namespace {

using testing_support::ComboItems;
using testing_support::WindowText;
using Names = std::vector<std::string>;

constexpr char kWriteFailed[] = "Error in Writing to USB_UART Reg!";

class PortRefresh : public DialogFixture {
protected:
    void Plug(const std::string& name) { AddPorts({{name, {}}}); }

    void Pull(const std::string& name) {
        std::string error;
        ASSERT_TRUE(m_client.RemovePort(name, &error)) << error;
    }

    // Waits, with a bound, until the list reads `names`.
    bool WaitForItems(const Names& names) const {
        return testing_support::WaitUntil(kStepTimeoutMs, [&] { return ComboItems(Control(kPortList)) == names; });
    }

    // Opens the port list's drop-down list as a click on its arrow would (the
    // control notifies the dialog before the list shows), then closes it.
    void DropDown() {
        HWND list = Control(kPortList);
        DWORD_PTR result = 0;
        ASSERT_NE(::SendMessageTimeoutA(list, CB_SHOWDROPDOWN, TRUE, 0, SMTO_ABORTIFHUNG, kStepTimeoutMs, &result), 0);
        EXPECT_TRUE(::SendMessageA(list, CB_GETDROPPEDSTATE, 0, 0)) << "the list did not drop down";
        ::SendMessageTimeoutA(list, CB_SHOWDROPDOWN, FALSE, 0, SMTO_ABORTIFHUNG, kStepTimeoutMs, &result);
    }

    // Sends the dialog the notice a legacy serial driver broadcasts for a
    // COM port that arrived or went, and waits (bounded) until it is handled.
    void PortNotice(const std::string& port, bool arrived) {
        std::vector<BYTE> bytes(offsetof(DEV_BROADCAST_PORT_A, dbcp_name) + port.size() + 1);
        auto* record = reinterpret_cast<DEV_BROADCAST_PORT_A*>(bytes.data());
        record->dbcp_size = static_cast<DWORD>(bytes.size());
        record->dbcp_devicetype = DBT_DEVTYP_PORT;
        port.copy(record->dbcp_name, port.size());
        DWORD_PTR result = 0;
        ASSERT_NE(::SendMessageTimeoutA(m_dialog, WM_DEVICECHANGE, arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                                        reinterpret_cast<LPARAM>(record), SMTO_ABORTIFHUNG, kStepTimeoutMs, &result),
                  0);
        EXPECT_EQ(result, static_cast<DWORD_PTR>(TRUE)) << "a device change is never refused";
    }

    // A port in the device-setup registry that no message announces.
    static void AddSilentPort(const std::string& name) {
        sim::PortEntry entry;
        entry.instanceName = name;
        entry.portName = name;
        std::string error;
        ASSERT_TRUE(sim::RegisterPort(entry, &error)) << error;
    }

    static void RemoveSilentPort(const std::string& name) {
        std::string error;
        ASSERT_TRUE(sim::UnregisterPort(name, &error)) << error;
    }

    LRESULT Selection() const { return ::SendMessageA(Control(kPortList), CB_GETCURSEL, 0, 0); }
};

// Bridges plugged in and pulled out while the program runs show up, and go,
// sorted as at start-up; the chosen name stays in the field.
TEST_F(PortRefresh, ListFollowsBridgesPluggedInAndPulledOut) {
    Plug("COM5");
    Launch();
    ASSERT_EQ(ComboItems(Control(kPortList)), Names{"COM5"});

    Plug("COM7");
    Plug("COM10");
    EXPECT_TRUE(WaitForItems({"COM10", "COM5", "COM7"})) << "the list reads " << ::testing::PrintToString(ComboItems(Control(kPortList)));

    Pull("COM5");
    EXPECT_TRUE(WaitForItems({"COM10", "COM7"})) << "the list reads " << ::testing::PrintToString(ComboItems(Control(kPortList)));
    EXPECT_EQ(WindowText(Control(kPortList)), "COM5") << "the chosen name stays in the field";
    EXPECT_TRUE(WaitForState("Connect", 0));
}

// What makes the dialog look again when no message from the system says
// that anything changed.
enum class Trigger { DropDown, PortNotice };

void PrintTo(Trigger trigger, std::ostream* out) { *out << (trigger == Trigger::DropDown ? "drop-down" : "port notice"); }

class UnannouncedPorts : public PortRefresh, public ::testing::WithParamInterface<Trigger> {
protected:
    void Look(const std::string& port, bool arrived) {
        if (GetParam() == Trigger::DropDown) DropDown();
        else PortNotice(port, arrived);
    }
};

TEST_P(UnannouncedPorts, ShowWhenTheDialogLooksAgain) {
    Plug("COM5");
    Launch();
    AddSilentPort("COM7");
    EXPECT_EQ(ComboItems(Control(kPortList)), Names{"COM5"}) << "nothing told the dialog yet";
    Look("COM7", true);
    EXPECT_EQ(ComboItems(Control(kPortList)), Names({"COM5", "COM7"}));
    RemoveSilentPort("COM7");
    Look("COM7", false);
    EXPECT_EQ(ComboItems(Control(kPortList)), Names{"COM5"});
}

INSTANTIATE_TEST_SUITE_P(Triggers, UnannouncedPorts, ::testing::Values(Trigger::DropDown, Trigger::PortNotice),
                         [](const ::testing::TestParamInfo<Trigger>& row) {
                             return std::string(row.param == Trigger::DropDown ? "drop_down" : "port_notice");
                         });

// The port field's text, typed or chosen, survives a refresh exactly; an
// entry is selected only when it reads exactly like the text.
struct TextCase {
    const char* what;
    bool dropDown;       // the user also opens the list once it has followed
    Names before;        // bridges at start-up
    int choose;          // entry chosen from the list after start-up, or -1
    const char* typed;   // text typed into the field after that, or nullptr
    Names added;         // bridges plugged in while the program runs
    Names removed;       // bridges pulled out while the program runs
    Names items;         // the list after the refresh
    const char* text;    // the field after the refresh
    int selection;       // the selected entry after the refresh (-1: none)
};

void PrintTo(const TextCase& textCase, std::ostream* out) { *out << textCase.what; }

class TextKept : public PortRefresh, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextKept, ByARefresh) {
    const TextCase& c = GetParam();
    for (const std::string& name : c.before) Plug(name);
    Launch();
    if (c.choose >= 0) ::SendMessageA(Control(kPortList), CB_SETCURSEL, static_cast<WPARAM>(c.choose), 0);
    if (c.typed) TypePortName(c.typed);
    const std::string textBefore = WindowText(Control(kPortList));

    for (const std::string& name : c.added) Plug(name);
    for (const std::string& name : c.removed) Pull(name);
    ASSERT_TRUE(WaitForItems(c.items)) << "the list reads " << ::testing::PrintToString(ComboItems(Control(kPortList)));
    if (c.dropDown) DropDown();

    EXPECT_EQ(ComboItems(Control(kPortList)), c.items);
    EXPECT_EQ(WindowText(Control(kPortList)), c.text);
    EXPECT_EQ(textBefore, c.text) << "the text before the refresh";
    EXPECT_EQ(Selection(), c.selection);
}

const TextCase kTextCases[] = {
    {"chosen_entry_another_port_arrives", false, {"COM5", "COM7"}, 1, nullptr, {"COM6"}, {},
     {"COM5", "COM6", "COM7"}, "COM7", 2},
    {"chosen_entry_list_opened", true, {"COM5", "COM7"}, 0, nullptr, {"COM6"}, {},
     {"COM5", "COM6", "COM7"}, "COM5", 0},
    {"chosen_port_pulled_out", false, {"COM5", "COM7"}, 1, nullptr, {}, {"COM7"},
     {"COM5"}, "COM7", -1},
    {"typed_name_not_listed", true, {"COM5"}, -1, "COM12", {"COM6"}, {},
     {"COM5", "COM6"}, "COM12", -1},
    {"typed_name_of_the_port_that_arrives", false, {"COM5"}, -1, "COM9", {"COM9"}, {},
     {"COM5", "COM9"}, "COM9", 1},
    // Once the dialog has refreshed the list, the control itself selects an
    // entry that matches the field in any case and copies it in, unless the
    // drop-down's refresh came last.
    {"typed_name_in_another_case", false, {"COM5"}, -1, "com5", {"COM6"}, {},
     {"COM5", "COM6"}, "com5", -1},
    {"typed_start_of_a_listed_name", false, {"COM10"}, -1, "COM1", {"COM6"}, {},
     {"COM10", "COM6"}, "COM1", -1},
    {"empty_field_first_port_arrives", true, {}, -1, nullptr, {"COM5"}, {},
     {"COM5"}, "", -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextKept, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& row) { return std::string(row.param.what); });

// A bridge that arrives while the user types leaves the caret where it was,
// so typing goes on at the end of the name.
TEST_F(PortRefresh, TypingGoesOnWhereItWas) {
    Plug("COM5");
    Launch();
    TypePortName("COM1");
    HWND list = Control(kPortList);
    ::SendMessageA(list, CB_SETEDITSEL, 0, MAKELPARAM(4, 4));
    Plug("COM7");
    ASSERT_TRUE(WaitForItems({"COM5", "COM7"}));
    EXPECT_EQ(::SendMessageA(list, CB_GETEDITSEL, 0, 0), MAKELRESULT(4, 4));

    HWND field = ::FindWindowExA(list, nullptr, "Edit", nullptr);
    ASSERT_NE(field, nullptr);
    ::SendMessageA(field, WM_CHAR, '2', 0);
    EXPECT_EQ(WindowText(list), "COM12");
}

// While Connected the list and the port name stay put; a bridge plugged in
// meanwhile is listed once the dialog is Disconnected again.
TEST_F(PortRefresh, PortArrivingWhileConnectedShowsAfterDisconnect) {
    Plug("COM5");
    Launch();
    testing_support::PressButton(m_dialog, kConnect);
    ASSERT_TRUE(WaitForState("Disconnect"));

    Plug("COM7");
    // Wine's notices come within tens of milliseconds; none may change the list.
    EXPECT_FALSE(testing_support::WaitUntil(1000, [&] { return ComboItems(Control(kPortList)) != Names{"COM5"}; }))
        << "the list changed while Connected";
    EXPECT_EQ(WindowText(Control(kPortList)), "COM5");
    EXPECT_TRUE(WaitForState("Disconnect", 0)) << "still Connected, the list greyed out";

    testing_support::PressButton(m_dialog, kConnect);
    ASSERT_TRUE(WaitForState("Connect"));
    EXPECT_TRUE(WaitForItems({"COM5", "COM7"})) << "listed after Disconnect";
    EXPECT_EQ(WindowText(Control(kPortList)), "COM5");
    EXPECT_EQ(Selection(), 0);
}

// Refreshing asks only the device-setup interface: no port, listed or
// chosen, sees an open or a request.
TEST_F(PortRefresh, NoPortIsOpenedOrSentAnything) {
    Plug("COM5");
    Plug("COM7");
    Launch();
    TypePortName("COM7");
    DropDown();
    PortNotice("COM9", true);
    Plug("COM9");
    ASSERT_TRUE(WaitForItems({"COM5", "COM7", "COM9"}));
    DropDown();
    PortNotice("COM9", true);
    ASSERT_EQ(ComboItems(Control(kPortList)), Names({"COM5", "COM7", "COM9"}));
    EXPECT_EQ(Selection(), 1);

    testing_support::PressButton(m_dialog, IDCANCEL);
    ASSERT_TRUE(WaitForExit());
    for (const char* port : {"COM5", "COM7", "COM9"}) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(Events(port).empty());
    }
}

// A bridge pulled out while Connected (a surprise removal with the port's
// handle open): Modem Reset shows the write failure, Disconnect returns to
// Disconnected and closes the handle, and the list drops the port.
TEST_F(PortRefresh, BridgePulledOutWhileConnected) {
    std::optional<std::size_t> handlesBefore;
    Plug("COM5");
    Plug("COM7");
    Launch();
    // Wine keeps a few handles from the first removal notice and the first
    // drop-down list a process sees; these come and go once before counting.
    Plug("COM9");
    Pull("COM9");
    ASSERT_TRUE(WaitForItems({"COM5", "COM7"}));
    DropDown();
    TypePortName("COM5");
    for (const char* state : {"Disconnect", "Connect", "Disconnect"}) {
        testing_support::PressButton(m_dialog, kConnect);
        ASSERT_TRUE(WaitForState(state));
        if (std::string(state) == "Connect") handlesBefore = testing_support::CountProcessHandles(m_app.Id());
    }
    ASSERT_TRUE(handlesBefore.has_value());

    // Pulled out, but known to the simulator still, with its records.
    std::string error;
    ASSERT_TRUE(m_client.SetPortConfig("COM5", {0x0003, sim::Mode::Vanish, 0}, &error)) << error;
    testing_support::PressButton(m_dialog, kModemReset);
    for (int box = 0; box < 4; ++box) {
        testing_support::MessageBoxSeen seen;
        ASSERT_TRUE(testing_support::WaitForMessageBox(m_app.Id(), kStepTimeoutMs, &seen, {m_dialog}))
            << "write-failure message " << box + 1;
        EXPECT_EQ(seen.text, kWriteFailed);
        EXPECT_TRUE(testing_support::DismissMessageBox(seen.window));
    }
    ASSERT_TRUE(WaitForState("Disconnect"));

    testing_support::PressButton(m_dialog, kConnect);
    ASSERT_TRUE(WaitForState("Connect"));
    EXPECT_TRUE(m_client.WaitUntilClosed("COM5", kStepTimeoutMs, &error)) << error;
    EXPECT_TRUE(WaitForItems({"COM7"})) << "the list reads " << ::testing::PrintToString(ComboItems(Control(kPortList)));
    EXPECT_TRUE(testing_support::WaitUntil(kStepTimeoutMs, [&] {
        return testing_support::CountProcessHandles(m_app.Id()) == handlesBefore;
    })) << "handles before Connect: " << *handlesBefore;
    EXPECT_TRUE(m_app.Running());
}

}  // namespace
}  // namespace dialog_test
