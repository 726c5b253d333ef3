// Opening, configuring and winding down a COM port, against the simulated
// USB UART.
#include "com_port.h"
#include "process_handles.h"
#include "sim_port_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using kelvrane::PortOpenStep;

class ComPortTest : public testsupport::SimPortTest {
protected:
    ComPortTest() : SimPortTest("COM61") {}
};

TEST_F(ComPortTest, OpenSetsTheLineAndTimeoutsWithoutReadingThemFirst) {
    kelvrane::ComPortHandle port(kelvrane::OpenComPort(PortName()).handle);
    ASSERT_TRUE(port.valid());

    const sim::LineState line = LineState();
    EXPECT_TRUE(line.open);
    EXPECT_EQ(line.ownerProcessId, GetCurrentProcessId());
    EXPECT_EQ(line.baud, 115200u);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_EQ(line.parity, 0);    // none
    EXPECT_EQ(line.stopBits, 0);  // one
    // No hardware or software flow control, and DTR and RTS held off.
    EXPECT_EQ(line.controlHandShake, 0u);
    EXPECT_EQ(line.flowReplace, 0u);
    EXPECT_FALSE(line.dtr);
    EXPECT_FALSE(line.rts);
    EXPECT_EQ(line.readIntervalTimeout, 0xFFFFFFFFu);
    EXPECT_EQ(line.readTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(line.readTotalTimeoutConstant, 0u);
    EXPECT_EQ(line.writeTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(line.writeTotalTimeoutConstant, 0u);

    for (const sim::Event& event : Events()) {
        EXPECT_EQ(sim::ControlCodeName(event.code).find("_GET_"), std::string::npos)
            << "the port's settings were read: " << sim::FormatEvent(event);
    }
}

TEST_F(ComPortTest, OpenClearsDtrAndRtsLeftOnByAnEarlierUser) {
    HANDLE earlier = CreateFileA(kelvrane::ComDevicePath(PortName()).c_str(),
                                 GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(earlier, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(EscapeCommFunction(earlier, SETDTR)) << GetLastError();
    EXPECT_TRUE(EscapeCommFunction(earlier, SETRTS)) << GetLastError();
    const sim::LineState before = LineState();
    CloseHandle(earlier);
    ASSERT_TRUE(before.dtr && before.rts) << "the simulated port does not keep DTR/RTS";

    kelvrane::ComPortHandle port(kelvrane::OpenComPort(PortName()).handle);
    ASSERT_TRUE(port.valid());
    const sim::LineState after = LineState();
    EXPECT_FALSE(after.dtr);
    EXPECT_FALSE(after.rts);
}

struct FailedOpenCase {
    const char* what;
    const char* portName;  // nullptr: the simulated port
    sim::Mode mode;
    PortOpenStep failedStep;
};

TEST_F(ComPortTest, FailedOpenReportsTheStepAndLeavesNoHandle) {
    const FailedOpenCase cases[] = {
        {"an empty name", "", sim::Mode::Normal, PortOpenStep::Open},
        {"a name with no device", "COM69", sim::Mode::Normal, PortOpenStep::Open},
        {"an unplugged port", nullptr, sim::Mode::Vanish, PortOpenStep::Open},
        {"a port refusing the line settings", nullptr, sim::Mode::FailCommState,
         PortOpenStep::LineSettings},
        {"a port refusing the time-outs", nullptr, sim::Mode::FailTimeouts,
         PortOpenStep::Timeouts},
    };
    for (const FailedOpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.mode);
        const std::string name = c.portName ? c.portName : PortName();
        const auto handlesBefore = testing_support::CountProcessHandles(::GetCurrentProcessId());
        ASSERT_TRUE(handlesBefore.has_value());

        const kelvrane::PortOpenResult result = kelvrane::OpenComPort(name);

        EXPECT_EQ(result.handle, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.failedStep, c.failedStep);
        EXPECT_NE(result.error, static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(testing_support::CountProcessHandles(::GetCurrentProcessId()), handlesBefore) << "a handle leaked";
        const std::string message = kelvrane::DescribePortOpenFailure(name, result);
        EXPECT_NE(message.find(kelvrane::ComDevicePath(name)), std::string::npos) << message;
        EXPECT_NE(message.find("(error " + std::to_string(result.error) + ")"),
                  std::string::npos)
            << message;
        // The port is free again for the next user.
        EXPECT_FALSE(LineState().open);
    }
}

TEST_F(ComPortTest, PortHeldByAnotherHandleFailsAtTheLineSettingsAndClosesItsHandle) {
    kelvrane::ComPortHandle holder(kelvrane::OpenComPort(PortName()).handle);
    ASSERT_TRUE(holder.valid());
    ClearEvents();
    const auto handlesBefore = testing_support::CountProcessHandles(::GetCurrentProcessId());

    const kelvrane::PortOpenResult second = kelvrane::OpenComPort(PortName());

    EXPECT_FALSE(second.ok());
    EXPECT_EQ(second.failedStep, PortOpenStep::LineSettings);
    EXPECT_EQ(second.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(testing_support::CountProcessHandles(::GetCurrentProcessId()), handlesBefore);
    const auto events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, sim::EventKind::Close) << "the refused handle stayed open";
    EXPECT_FALSE(events.back().owner);
    // The first handle still owns the port.
    EXPECT_TRUE(LineState().open);
}

TEST_F(ComPortTest, WindDownClearsTheEventMaskTakesTwoPausesAndReleasesThePort) {
    const kelvrane::PortOpenResult opened = kelvrane::OpenComPort(PortName());
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(SetCommMask(opened.handle, EV_RXCHAR | EV_DSR)) << GetLastError();
    ASSERT_NE(LineState().waitMask, 0u);
    ClearEvents();

    const auto start = std::chrono::steady_clock::now();
    kelvrane::WindDownComPort(opened.handle);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_GE(elapsed, std::chrono::milliseconds(200));
    const auto events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(sim::ControlCodeName(events[0].code), "IOCTL_SERIAL_SET_WAIT_MASK");
    EXPECT_EQ(events[0].input, std::vector<std::uint8_t>({0, 0, 0, 0}));
    EXPECT_EQ(events[1].kind, sim::EventKind::Close);
    EXPECT_EQ(LineState().waitMask, 0u);
    EXPECT_FALSE(LineState().open);

    // Closed for real: the port opens again.
    kelvrane::ComPortHandle again(kelvrane::OpenComPort(PortName()).handle);
    EXPECT_TRUE(again.valid());
}

TEST_F(ComPortTest, PortHandleWindsDownWhenItGoesAwayAndNotAfterRelease) {
    {
        kelvrane::ComPortHandle first(kelvrane::OpenComPort(PortName()).handle);
        ASSERT_TRUE(first.valid());
        kelvrane::ComPortHandle moved(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_TRUE(moved.valid());
        EXPECT_TRUE(LineState().open);
    }
    EXPECT_FALSE(LineState().open);

    HANDLE raw = INVALID_HANDLE_VALUE;
    {
        kelvrane::ComPortHandle owner(kelvrane::OpenComPort(PortName()).handle);
        raw = owner.release();
    }
    EXPECT_TRUE(LineState().open);
    CloseHandle(raw);
    EXPECT_FALSE(LineState().open);
}

}  // namespace
