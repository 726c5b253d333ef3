// The connected dialog in detail (line settings, pin levels, the timed
// wind-down, reconnecting, handles) and the About box. The system menu and
// the icons are looked at from inside the process (dialog_inproc): Wine
// does not show them to other processes.
#include "dialog_fixture.h"
#include "process_handles.h"

namespace dialog_test {
namespace {

using testing_support::PressButton;
using testing_support::WindowText;

constexpr uint32_t kSetWaitMask = 0x001B0044;  // the serial driver's "set wait mask" request
constexpr UINT kAboutCommand = IDM_ABOUTBOX;

class DialogWindow : public DialogFixture {
protected:
    void ConnectTo(const std::string& port) {
        TypePortName(port);
        PressButton(m_dialog, kConnect);
        ASSERT_TRUE(WaitForState("Disconnect"));
    }
    void Disconnect() {
        PressButton(m_dialog, kConnect);
        ASSERT_TRUE(WaitForState("Connect"));
    }
};

TEST_F(DialogWindow, ConnectSetsTheLineResetPulsesPinTwoAndDisconnectWindsDown) {
    AddPorts({{"COM5", {}}});
    Launch();
    ConnectTo("COM5");
    std::string error;
    const auto line = m_client.ReadLineState("COM5", &error);
    ASSERT_TRUE(line.has_value()) << error;
    EXPECT_EQ(line->ownerProcessId, m_app.Id());
    EXPECT_EQ(line->baud, 115200u);
    EXPECT_EQ(line->dataBits, 8);
    EXPECT_EQ(line->parity, 0);
    EXPECT_EQ(line->stopBits, 0);
    EXPECT_EQ(line->controlHandShake, 0u) << "no DTR or CTS/DSR handshake";
    EXPECT_EQ(line->flowReplace, 0u) << "no RTS control, no XON/XOFF";
    EXPECT_FALSE(line->dtr);
    EXPECT_FALSE(line->rts);
    EXPECT_EQ(line->readIntervalTimeout, 0xFFFFFFFFu);
    EXPECT_EQ(line->readTotalTimeoutConstant + line->readTotalTimeoutMultiplier +
                  line->writeTotalTimeoutConstant + line->writeTotalTimeoutMultiplier,
              0u);

    for (int press = 0; press < 2; ++press) {
        PressButton(m_dialog, kModemReset);
        // Each press makes four writes; wait until the device has them all.
        ASSERT_TRUE(testing_support::WaitUntil(kStepTimeoutMs, [&] {
            return RegisterRequests("COM5").size() == 1u + 4u * static_cast<unsigned>(press + 1);
        }));
    }
    std::vector<int> pinTwo;
    for (const sim::Event& event : RegisterRequests("COM5"))
        if (event.code == 0x00222048 && (event.input[0] == 29 || event.input[0] == 30))
            pinTwo.push_back((event.pins >> 2) & 1);
    EXPECT_EQ(pinTwo, (std::vector<int>{1, 0, 1, 1, 0, 1})) << "high, low, high on each press";

    Disconnect();
    const std::vector<sim::Event> events = Events("COM5");
    uint64_t maskCleared = 0;
    uint64_t closed = 0;
    for (const sim::Event& event : events) {
        if (event.code == kSetWaitMask && event.input.size() >= 4 && event.input[0] == 0) maskCleared = event.timeUs;
        if (event.kind == sim::EventKind::Close && event.owner) closed = event.timeUs;
    }
    ASSERT_NE(maskCleared, 0u) << "the event mask is cleared first";
    ASSERT_GT(closed, maskCleared);
    EXPECT_GE(closed - maskCleared, 200000u) << "two 100 ms waits before the close";
}

TEST_F(DialogWindow, ReconnectingOpensAndProbesAfreshAndLeaksNoHandle) {
    AddPorts({{"COM5", {0x0103, sim::Mode::Normal, 0}}});
    Launch();
    ConnectTo("COM5");
    Disconnect();
    const auto before = testing_support::CountProcessHandles(m_app.Id());
    ASSERT_TRUE(before.has_value());
    for (int round = 0; round < 4; ++round) {
        ConnectTo("COM5");
        PressButton(m_dialog, kModemReset);
        Disconnect();
    }
    EXPECT_EQ(testing_support::CountProcessHandles(m_app.Id()), before);
    int opens = 0;
    int probes = 0;
    for (const sim::Event& event : Events("COM5")) {
        opens += event.kind == sim::EventKind::Open ? 1 : 0;
        probes += event.code == 0x00222044 ? 1 : 0;
    }
    EXPECT_EQ(opens, 5);
    EXPECT_EQ(probes, 5);
}

TEST_F(DialogWindow, AboutCommandOpensTheAboutBoxAndReturnsToTheSameState) {
    AddPorts({{"COM5", {}}});
    Launch();
    ::ShowWindow(m_dialog, SW_RESTORE);

    ConnectTo("COM5");
    // The window system may set the low four bits of a command.
    for (WPARAM command : {WPARAM{kAboutCommand}, WPARAM{kAboutCommand | 0x3}}) {
        SCOPED_TRACE(command);
        ::PostMessageA(m_dialog, WM_SYSCOMMAND, command, 0);
        HWND about = m_app.WaitForWindow(testing_support::kAboutCaption, kStepTimeoutMs);
        ASSERT_NE(about, nullptr);
        ASSERT_TRUE(testing_support::WaitUntil(kStepTimeoutMs, [&] { return ::IsWindowVisible(about) != FALSE; }));
        EXPECT_EQ(::GetWindow(about, GW_OWNER), m_dialog);
        EXPECT_FALSE(::IsWindowEnabled(m_dialog)) << "the main dialog waits while the About box is open";
        HWND line = ::GetWindow(about, GW_CHILD);
        EXPECT_EQ(WindowText(line), "Brannoc Modem Reset v1.0");
        EXPECT_EQ(WindowText(::GetDlgItem(about, IDOK)), "OK");
        PressButton(about, IDOK);
        ASSERT_TRUE(testing_support::WaitUntil(kStepTimeoutMs, [&] { return !::IsWindow(about); }));
        EXPECT_TRUE(testing_support::WaitUntil(kStepTimeoutMs, [&] { return ::IsWindowEnabled(m_dialog) != FALSE; }));
        EXPECT_TRUE(WaitForState("Disconnect")) << "still connected";
    }

    // Other system commands keep their usual meaning.
    ::PostMessageA(m_dialog, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(testing_support::WaitUntil(kStepTimeoutMs, [&] { return ::IsIconic(m_dialog) != FALSE; }));
}

}  // namespace
}  // namespace dialog_test
