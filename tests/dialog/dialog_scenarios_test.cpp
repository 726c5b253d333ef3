// What a person does with the dialog, step by step, and what they see and
// what the device receives, as one table of scenarios.
#include <cctype>
#include <cstdint>
#include <ostream>

#include "dialog_fixture.h"

namespace dialog_test {
namespace {

using testing_support::MessageBoxSeen;

// Shown for any failure while connecting: open, line settings or time-outs, as the scenarios below
// expect.
constexpr char kOpenFailed[] =
    "Failed to open COM port!!!\n\n\nPlease select the right COM Port and the right Baud Rate\\Data bits\\Stop bits.";
constexpr char kReadFailed[] = "Error in Reading from USB_UART Reg!";
constexpr char kWriteFailed[] = "Error in Writing to USB_UART Reg!";

// Each value is one case in Perform, standing for what a person does at the dialog or to the
// device.
enum class Act { Restore, Type, Connect, Reset, Close, Escape, CloseBox, EnterInList, HoldPort, Unplug };
// What ExpectAfter checks once a step's message boxes are dismissed.
enum class After { Disconnected, Connected, Exited };

struct Box {
    const char* caption;  // nullptr: the application name
    const char* text;
};

// With only an act given, a step expects no message box and the Disconnected state afterwards.
struct Step {
    Act act;
    const char* arg = "";
    std::vector<Box> boxes = {};
    After after = After::Disconnected;
};

struct Request {
    uint32_t code;
    std::vector<uint8_t> input;
};

// The requests are compared by code and input bytes, in order and in number.
struct Scenario {
    const char* name;
    std::vector<SimPort> ports;
    std::vector<Step> steps;
    const char* device;              // the port whose record is checked
    std::vector<Request> requests;   // the register requests it must have received, in order
    bool opened = true;              // whether the program opened that port at all
};

// The first request each scenario that connects expects on its device.
const Request kProbe{0x00222044, {0x10, 0x00, 0x00, 0x00, 0x01, 0x00}};
// The four writes each scenario expects after Modem Reset, in this order.
const std::vector<Request> kReset = {
    {0x00222048, {0x1B, 0x00, 0x2C, 0x00, 0x00, 0x00}},
    {0x00222048, {0x1D, 0x00, 0x04, 0x00, 0x00, 0x00}},
    {0x00222048, {0x1E, 0x00, 0x04, 0x00, 0x00, 0x00}},
    {0x00222048, {0x1D, 0x00, 0x04, 0x00, 0x00, 0x00}},
};

// Names the scenario in test output instead of dumping its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// For example, ProbeThen(kReset) gives five requests: kProbe followed by the four of kReset.
std::vector<Request> ProbeThen(const std::vector<Request>& more) {
    std::vector<Request> all{kProbe};
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Only the mode and delay vary between the ports configured here.
sim::PortConfig Mode(sim::Mode mode, uint32_t delayMs = 0) { return {0x0003, mode, delayMs}; }

// One box for each of kReset's four writes, for drivers that fail every write.
const std::vector<Box> kFourWriteErrors(4, Box{"Error", kWriteFailed});

std::vector<Scenario> Scenarios() {
    const SimPort com5{"COM5", {}};
    // A port whose driver refuses register requests, which the refusing-driver scenario relies on.
    const SimPort com3Plain{"COM3", Mode(sim::Mode::Refuse)};
    return {
        {"typical run",
         {com5, com3Plain},
         {{Act::Restore},
          {Act::Type, "COM5"},
          {Act::Connect, "", {}, After::Connected},
          {Act::Reset, "", {}, After::Connected},
          {Act::Connect},
          {Act::Close, "", {}, After::Exited}},
         "COM5", ProbeThen(kReset)},
        {"a typed name that is not in the list",
         {{"COM12", {}, false}},
         {{Act::Type, "COM12"}, {Act::Connect, "", {}, After::Connected}, {Act::Close, "", {}, After::Exited}},
         "COM12", {kProbe}},
        {"a port another program holds",
         {com5},
         {{Act::HoldPort, "COM5"}, {Act::Type, "COM5"}, {Act::Connect, "", {{nullptr, kOpenFailed}}}},
         "COM5", {}},
        {"a name with no port behind it",
         {com5},
         {{Act::Type, "COM98"}, {Act::Connect, "", {{nullptr, kOpenFailed}}}},
         "COM5", {}, false},
        {"an empty name",
         {com5},
         {{Act::Type, ""}, {Act::Connect, "", {{nullptr, kOpenFailed}}}},
         "COM5", {}, false},
        {"a port that rejects the line settings",
         {{"COM5", Mode(sim::Mode::FailCommState)}},
         {{Act::Type, "COM5"}, {Act::Connect, "", {{nullptr, kOpenFailed}}}},
         "COM5", {}},
        {"a port that rejects the time-outs",
         {{"COM5", Mode(sim::Mode::FailTimeouts)}},
         {{Act::Type, "COM5"}, {Act::Connect, "", {{nullptr, kOpenFailed}}}},
         "COM5", {}},
        {"a driver that refuses register requests",
         {com3Plain},
         {{Act::Type, "COM3"},
          {Act::Connect, "", {{"Error", kReadFailed}}, After::Connected},
          {Act::Reset, "", kFourWriteErrors, After::Connected},
          {Act::Connect}},
         "COM3", ProbeThen(kReset)},
        {"a driver that answers late",
         {{"COM5", Mode(sim::Mode::Delay, 400)}},
         {{Act::Type, "COM5"},
          {Act::Connect, "", {}, After::Connected},
          {Act::Reset, "", {}, After::Connected},
          {Act::Connect}},
         "COM5", ProbeThen(kReset)},
        {"a driver that never answers",
         {{"COM5", Mode(sim::Mode::Never)}},
         {{Act::Type, "COM5"}, {Act::Connect, "", {{"Error", kReadFailed}}, After::Connected}, {Act::Connect}},
         "COM5", {kProbe}},
        {"a port unplugged while connected",
         {com5},
         {{Act::Type, "COM5"},
          {Act::Connect, "", {}, After::Connected},
          {Act::Unplug, "COM5", {}, After::Connected},
          {Act::Reset, "", kFourWriteErrors, After::Connected},
          {Act::Connect}},
         "COM5", ProbeThen(kReset)},
        {"closing while connected",
         {com5},
         {{Act::Type, "COM5"}, {Act::Connect, "", {}, After::Connected}, {Act::Close, "", {}, After::Exited}},
         "COM5", {kProbe}},
        {"Enter in the port list ends the program without connecting",
         {com5},
         {{Act::Type, "COM5"}, {Act::EnterInList, "", {}, After::Exited}},
         "COM5", {}, false},
        {"Escape ends the program", {com5}, {{Act::Escape, "", {}, After::Exited}}, "COM5", {}, false},
        {"the close box ends the program", {com5}, {{Act::CloseBox, "", {}, After::Exited}}, "COM5", {}, false},
    };
}

class DialogScenarios : public DialogFixture, public ::testing::WithParamInterface<Scenario> {
protected:
    // Each act sends what the matching user action would; Type replaces the field's text at once.
    void Perform(const Step& step) {
        switch (step.act) {
        case Act::Restore:
            ::ShowWindow(m_dialog, SW_RESTORE);
            break;
        case Act::Type:
            TypePortName(step.arg);
            break;
        case Act::Connect:
            testing_support::PressButton(m_dialog, kConnect);
            break;
        case Act::Reset:
            testing_support::PressButton(m_dialog, kModemReset);
            break;
        case Act::Close:
            testing_support::PressButton(m_dialog, IDCANCEL);
            break;
        case Act::Escape:
            // Esc goes to the Close / Exit button, as when that button has the focus.
            PostKey(::GetDlgItem(m_dialog, IDCANCEL), VK_ESCAPE);
            break;
        case Act::CloseBox:
            ::PostMessageA(m_dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case Act::EnterInList:
            // Enter goes to the edit field inside the combo box, where typed text lives.
            PostKey(::FindWindowExA(Control(kPortList), nullptr, "Edit", nullptr), VK_RETURN);
            break;
        case Act::HoldPort:
            // Share mode 0 opens the port exclusively, so the program's own open fails; the handle
            // lives in m_held until TearDown.
            m_held = ::CreateFileA((std::string("\\\\.\\") + step.arg).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
            ASSERT_NE(m_held, INVALID_HANDLE_VALUE);
            break;
        case Act::Unplug: {
            std::string error;
            // Vanish keeps the port known to the simulator, so its record can still be read
            // afterwards.
            ASSERT_TRUE(m_client.SetPortConfig(step.arg, Mode(sim::Mode::Vanish), &error)) << error;
            break;
        }
        }
    }

    // Posted rather than sent, so the keys pass through the target thread's message queue as real
    // keystrokes do. The key-up lParam has repeat count 1 with bits 30 and 31 set, as a key
    // release carries.
    static void PostKey(HWND target, WPARAM key) {
        ASSERT_NE(target, nullptr);
        ::PostMessageA(target, WM_KEYDOWN, key, 1);
        ::PostMessageA(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
    }

    // Boxes are expected in order: each one is waited for, checked and dismissed before the next.
    // A null caption means the program's name.
    void ExpectBoxes(const std::vector<Box>& boxes) {
        for (const Box& box : boxes) {
            MessageBoxSeen seen;
            ASSERT_TRUE(testing_support::WaitForMessageBox(m_app.Id(), kStepTimeoutMs, &seen, {m_dialog}))
                << "expected the message \"" << box.text << "\"";
            EXPECT_EQ(seen.caption, box.caption ? box.caption : "Kelvrane");
            EXPECT_EQ(seen.text, box.text);
            EXPECT_TRUE(testing_support::DismissMessageBox(seen.window));
        }
    }

    void ExpectAfter(After after) {
        if (after == After::Exited) {
            DWORD code = 99;
            ASSERT_TRUE(WaitForExit(&code)) << "the program did not end";
            EXPECT_EQ(code, 0u);
            return;
        }
        const char* text = after == After::Connected ? "Disconnect" : "Connect";
        ASSERT_TRUE(WaitForState(text)) << "expected the button to read " << text << ", it reads "
                                        << State().connectText;
        // A 200 ms look for any further box catches a message the step did not list.
        MessageBoxSeen extra;
        EXPECT_FALSE(testing_support::WaitForMessageBox(m_app.Id(), 200, &extra, {m_dialog}))
            << "unexpected message: " << extra.text;
    }

    // The held handle is closed first, because the base TearDown waits for every port to be closed
    // and would otherwise wait its full time on that port.
    void TearDown() override {
        if (m_held != INVALID_HANDLE_VALUE) ::CloseHandle(m_held);
        DialogFixture::TearDown();
    }

    HANDLE m_held = INVALID_HANDLE_VALUE;
};

TEST_P(DialogScenarios, ShowsAndSendsWhatItShould) {
    const Scenario& scenario = GetParam();
    AddPorts(scenario.ports);
    Launch();
    for (const Step& step : scenario.steps) {
        Perform(step);
        ExpectBoxes(step.boxes);
        ExpectAfter(step.after);
        // An ASSERT inside a helper only leaves that helper, so this check stops the scenario
        // after a fatal step.
        if (HasFatalFailure()) return;
    }
    // Ending the program first lets Events read a complete record.
    if (m_app.Running()) {
        testing_support::PressButton(m_dialog, IDCANCEL);
        ASSERT_TRUE(WaitForExit());
    }
    bool opened = false;
    // Only opens from the program's process count, so the test's own HoldPort handle is not
    // mistaken for the program's.
    for (const sim::Event& event : Events(scenario.device))
        opened = opened || (event.kind == sim::EventKind::Open && event.processId == m_app.Id());
    EXPECT_EQ(opened, scenario.opened);
    const std::vector<sim::Event> requests = RegisterRequests(scenario.device);
    // A fatal check on the count keeps the loop below within both vectors.
    ASSERT_EQ(requests.size(), scenario.requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].code, scenario.requests[i].code) << "request " << i;
        EXPECT_EQ(requests[i].input, scenario.requests[i].input) << "request " << i;
    }
}

// Keeps only letters and digits, since parameter names in gtest allow no spaces. For example,
// "typical run" becomes "typicalrun".
std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        if (isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Dialog, DialogScenarios, ::testing::ValuesIn(Scenarios()), ScenarioName);

}  // namespace
}  // namespace dialog_test
