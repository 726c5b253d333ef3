// The port list follows ports added and removed while the program runs: it is
// discovered again when the list is opened and when the devices-changed
// message or a serial port's arrival or removal reaches the dialog; the port
// field's text stays as it was; nothing changes while Connected until
// Disconnect; and no port is opened or sent anything meanwhile.
//
// Wine 8 sends the dialog neither DBT_DEVNODES_CHANGED nor the interface
// notifications when the simulated device or the device-setup interface adds
// or removes a port, so the tests send these messages to the dialog's real
// window themselves, as Windows would.
#include <windows.h>
#include <dbt.h>

#include <cctype>
#include <cstddef>

#include "dialog_fixture.h"

namespace dialog_test {
namespace {

using testing_support::ComboItems;
using testing_support::WindowText;
using Names = std::vector<std::string>;

const GUID kSerialPortInterfaceClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// The class of volumes' interfaces: not a serial port.
const GUID kVolumeInterfaceClass = {
    0x53F5630D, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

// What makes the dialog look at the ports again.
enum class Trigger {
    DropDown,           // the user opens the list
    DevicesChanged,     // DBT_DEVNODES_CHANGED, sent to every top-level window
    InterfaceNotice,    // arrival or removal of a serial port interface
    PortNotice,         // arrival or removal of a COM port (DBT_DEVTYP_PORT)
    OtherClassNotice,   // arrival or removal of a volume interface: no refresh
};

const char* TriggerName(Trigger trigger) {
    switch (trigger) {
        case Trigger::DropDown: return "drop-down";
        case Trigger::DevicesChanged: return "devices changed";
        case Trigger::InterfaceNotice: return "serial interface notice";
        case Trigger::PortNotice: return "port notice";
        case Trigger::OtherClassNotice: return "volume interface notice";
    }
    return "?";
}

void PrintTo(Trigger trigger, std::ostream* out) { *out << TriggerName(trigger); }

class PortRefresh : public DialogFixture {
protected:
    // Sends WM_DEVICECHANGE to the dialog and waits (bounded) until it is handled.
    void SendDeviceChange(WPARAM event, const void* record) {
        DWORD_PTR result = 0;
        ASSERT_NE(::SendMessageTimeoutA(m_dialog, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record),
                                        SMTO_ABORTIFHUNG, kStepTimeoutMs, &result),
                  0);
        EXPECT_EQ(result, static_cast<DWORD_PTR>(TRUE)) << "a device change is never refused";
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

    // Tells the dialog, by `trigger`, that `port` arrived (or went).
    void Notify(Trigger trigger, const std::string& port, bool arrived) {
        const WPARAM event = arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
        switch (trigger) {
            case Trigger::DropDown:
                DropDown();
                return;
            case Trigger::DevicesChanged:
                SendDeviceChange(DBT_DEVNODES_CHANGED, nullptr);
                return;
            case Trigger::InterfaceNotice:
            case Trigger::OtherClassNotice: {
                const std::string path = "\\\\?\\ROOT#PORTS#" + port + "#{4d36e978-e325-11ce-bfc1-08002be10318}";
                std::vector<BYTE> bytes(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + path.size() + 1);
                auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(bytes.data());
                record->dbcc_size = static_cast<DWORD>(bytes.size());
                record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
                record->dbcc_classguid =
                    trigger == Trigger::InterfaceNotice ? kSerialPortInterfaceClass : kVolumeInterfaceClass;
                path.copy(record->dbcc_name, path.size());
                SendDeviceChange(event, record);
                return;
            }
            case Trigger::PortNotice: {
                std::vector<BYTE> bytes(offsetof(DEV_BROADCAST_PORT_A, dbcp_name) + port.size() + 1);
                auto* record = reinterpret_cast<DEV_BROADCAST_PORT_A*>(bytes.data());
                record->dbcp_size = static_cast<DWORD>(bytes.size());
                record->dbcp_devicetype = DBT_DEVTYP_PORT;
                port.copy(record->dbcp_name, port.size());
                SendDeviceChange(event, record);
                return;
            }
        }
    }

    void RemovePort(const std::string& name) {
        std::string error;
        ASSERT_TRUE(m_client.RemovePort(name, &error)) << error;
    }

    LRESULT Selection() const { return ::SendMessageA(Control(kPortList), CB_GETCURSEL, 0, 0); }
};

// Ports plugged in and pulled out while the program runs show up, and go,
// with each trigger; a notice about another kind of device changes nothing.
class ListFollowsPorts : public PortRefresh, public ::testing::WithParamInterface<Trigger> {};

TEST_P(ListFollowsPorts, AddedAndRemovedWhileRunning) {
    const Trigger trigger = GetParam();
    const bool refreshes = trigger != Trigger::OtherClassNotice;
    AddPorts({{"COM5", {}}});
    Launch();
    ASSERT_EQ(ComboItems(Control(kPortList)), Names{"COM5"});

    AddPorts({{"COM7", {}}, {"COM10", {}}});
    Notify(trigger, "COM7", true);
    EXPECT_EQ(ComboItems(Control(kPortList)), refreshes ? Names({"COM10", "COM5", "COM7"}) : Names{"COM5"})
        << "sorted as at start-up";

    RemovePort("COM5");
    Notify(trigger, "COM5", false);
    EXPECT_EQ(ComboItems(Control(kPortList)), refreshes ? Names({"COM10", "COM7"}) : Names{"COM5"});
    EXPECT_EQ(WindowText(Control(kPortList)), "COM5") << "the chosen name stays in the field";
    EXPECT_TRUE(WaitForState("Connect", 0));
}

INSTANTIATE_TEST_SUITE_P(Triggers, ListFollowsPorts,
                         ::testing::Values(Trigger::DropDown, Trigger::DevicesChanged, Trigger::InterfaceNotice,
                                           Trigger::PortNotice, Trigger::OtherClassNotice),
                         [](const ::testing::TestParamInfo<Trigger>& row) {
                             std::string name = TriggerName(row.param);
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The port field's text, typed or chosen, survives a refresh exactly; an
// entry is selected only when it reads exactly like the text.
struct TextCase {
    const char* what;
    Trigger trigger;
    Names before;        // ports at start-up
    int choose;          // entry chosen from the list after start-up, or -1
    const char* typed;   // text typed into the field after that, or nullptr
    Names added;         // ports plugged in while the program runs
    Names removed;       // ports pulled out while the program runs
    Names items;         // the list after the refresh
    const char* text;    // the field after the refresh
    int selection;       // the selected entry after the refresh (-1: none)
};

void PrintTo(const TextCase& textCase, std::ostream* out) { *out << textCase.what; }

class TextKept : public PortRefresh, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextKept, ByARefresh) {
    const TextCase& c = GetParam();
    std::vector<SimPort> before;
    for (const std::string& name : c.before) before.push_back({name, {}});
    AddPorts(before);
    Launch();
    if (c.choose >= 0) ::SendMessageA(Control(kPortList), CB_SETCURSEL, static_cast<WPARAM>(c.choose), 0);
    if (c.typed) TypePortName(c.typed);
    const std::string textBefore = WindowText(Control(kPortList));

    std::vector<SimPort> added;
    for (const std::string& name : c.added) added.push_back({name, {}});
    AddPorts(added);
    for (const std::string& name : c.removed) RemovePort(name);
    Notify(c.trigger, c.added.empty() ? "COM5" : c.added.front(), !c.added.empty());

    EXPECT_EQ(ComboItems(Control(kPortList)), c.items);
    EXPECT_EQ(WindowText(Control(kPortList)), c.text);
    EXPECT_EQ(textBefore, c.text) << "the text before the refresh";
    EXPECT_EQ(Selection(), c.selection);
}

const TextCase kTextCases[] = {
    {"chosen_entry_another_port_arrives", Trigger::DevicesChanged, {"COM5", "COM7"}, 1, nullptr, {"COM6"}, {},
     {"COM5", "COM6", "COM7"}, "COM7", 2},
    {"chosen_entry_list_opened", Trigger::DropDown, {"COM5", "COM7"}, 0, nullptr, {"COM6"}, {},
     {"COM5", "COM6", "COM7"}, "COM5", 0},
    {"chosen_port_pulled_out", Trigger::DevicesChanged, {"COM5", "COM7"}, 1, nullptr, {}, {"COM7"},
     {"COM5"}, "COM7", -1},
    {"typed_name_not_listed", Trigger::DropDown, {"COM5"}, -1, "COM12", {"COM6"}, {},
     {"COM5", "COM6"}, "COM12", -1},
    {"typed_name_of_the_port_that_arrives", Trigger::InterfaceNotice, {"COM5"}, -1, "COM9", {"COM9"}, {},
     {"COM5", "COM9"}, "COM9", 1},
    // Not by the drop-down: once the dialog has refreshed the list, the control
    // itself selects an entry that matches the field in any case and copies it in.
    {"typed_name_in_another_case", Trigger::DevicesChanged, {"COM5"}, -1, "com5", {"COM6"}, {},
     {"COM5", "COM6"}, "com5", -1},
    {"typed_start_of_a_listed_name", Trigger::DevicesChanged, {"COM10"}, -1, "COM1", {"COM6"}, {},
     {"COM10", "COM6"}, "COM1", -1},
    {"empty_field_first_port_arrives", Trigger::DropDown, {}, -1, nullptr, {"COM5"}, {},
     {"COM5"}, "", -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextKept, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& row) { return std::string(row.param.what); });

// A port that arrives while the user types leaves the caret where it was, so
// typing goes on at the end of the name.
TEST_F(PortRefresh, TypingGoesOnWhereItWas) {
    AddPorts({{"COM5", {}}});
    Launch();
    TypePortName("COM1");
    HWND list = Control(kPortList);
    ::SendMessageA(list, CB_SETEDITSEL, 0, MAKELPARAM(4, 4));
    AddPorts({{"COM7", {}}});
    Notify(Trigger::DevicesChanged, "COM7", true);
    ASSERT_EQ(ComboItems(list), Names({"COM5", "COM7"}));
    EXPECT_EQ(::SendMessageA(list, CB_GETEDITSEL, 0, 0), MAKELRESULT(4, 4));

    HWND field = ::FindWindowExA(list, nullptr, "Edit", nullptr);
    ASSERT_NE(field, nullptr);
    ::SendMessageA(field, WM_CHAR, '2', 0);
    EXPECT_EQ(WindowText(list), "COM12");
}

// While Connected the list and the port name stay put; a port that arrived
// meanwhile is listed once the dialog is Disconnected again.
TEST_F(PortRefresh, PortArrivingWhileConnectedShowsAfterDisconnect) {
    AddPorts({{"COM5", {}}});
    Launch();
    testing_support::PressButton(m_dialog, kConnect);
    ASSERT_TRUE(WaitForState("Disconnect"));

    AddPorts({{"COM7", {}}});
    Notify(Trigger::DevicesChanged, "COM7", true);
    Notify(Trigger::InterfaceNotice, "COM7", true);
    EXPECT_EQ(ComboItems(Control(kPortList)), Names{"COM5"});
    EXPECT_EQ(WindowText(Control(kPortList)), "COM5");
    EXPECT_TRUE(WaitForState("Disconnect", 0)) << "still Connected, the list greyed out";

    testing_support::PressButton(m_dialog, kConnect);
    ASSERT_TRUE(WaitForState("Connect"));
    EXPECT_TRUE(testing_support::WaitUntil(kStepTimeoutMs, [&] {
        return ComboItems(Control(kPortList)) == Names({"COM5", "COM7"});
    })) << "listed after Disconnect";
    EXPECT_EQ(WindowText(Control(kPortList)), "COM5");
    EXPECT_EQ(Selection(), 0);
}

// Refreshing asks only the device-setup interface: no port, listed or
// chosen, sees an open or a request.
TEST_F(PortRefresh, NoPortIsOpenedOrSentAnything) {
    AddPorts({{"COM5", {}}, {"COM7", {}}});
    Launch();
    TypePortName("COM7");
    for (Trigger trigger : {Trigger::DropDown, Trigger::DevicesChanged, Trigger::InterfaceNotice, Trigger::PortNotice})
        Notify(trigger, "COM9", true);
    AddPorts({{"COM9", {}}});
    for (Trigger trigger : {Trigger::DropDown, Trigger::DevicesChanged, Trigger::InterfaceNotice, Trigger::PortNotice})
        Notify(trigger, "COM9", true);
    ASSERT_EQ(ComboItems(Control(kPortList)), Names({"COM5", "COM7", "COM9"}));
    EXPECT_EQ(Selection(), 1);

    testing_support::PressButton(m_dialog, IDCANCEL);
    ASSERT_TRUE(WaitForExit());
    for (const char* port : {"COM5", "COM7", "COM9"}) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(Events(port).empty());
    }
}

}  // namespace
}  // namespace dialog_test
