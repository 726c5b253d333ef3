// /reset against the simulated USB UART: the requests the device receives,
// the low phase, failures and where the output goes.
#include "kelvrane_run.h"
#include "main_dialog.h"
#include "sim_port_fixture.h"

#include "com_port.h"
#include "modem_reset.h"
#include "pin_release.h"
#include "resource.h"
#include "uart_registers.h"
#include "window_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

class ResetTest : public testsupport::SimPortTest {
protected:
    ResetTest() : SimPortTest("COM72") {}
};

struct Request {
    std::uint32_t code;
    Bytes input;
    bool operator==(const Request& other) const {
        return code == other.code && input == other.input;
    }
};

std::ostream& operator<<(std::ostream& stream, const Request& request) {
    stream << sim::ControlCodeName(request.code) << " in:";
    for (std::uint8_t byte : request.input) {
        char text[4];
        std::snprintf(text, sizeof text, " %02X", byte);
        stream << text;
    }
    return stream;
}

std::vector<Request> Requests(const std::vector<sim::Event>& events) {
    std::vector<Request> requests;
    for (const sim::Event& event : events) requests.push_back({event.code, event.input});
    return requests;
}

// One line per request with what matters for comparing two users of the
// port: kind, code, input, ownership and the answer; not time or process.
std::vector<std::string> Describe(const std::vector<sim::Event>& events) {
    std::vector<std::string> lines;
    for (const sim::Event& event : events) {
        std::ostringstream line;
        line << static_cast<int>(event.kind) << (event.owner ? " owner " : " other ")
             << Request{event.code, event.input} << " -> " << sim::StatusName(event.status);
        lines.push_back(line.str());
    }
    return lines;
}

bool Pin2High(const sim::Event& event) { return (event.pins & (1u << kelvrane::kModemResetPin)) != 0; }

// The probe read, the four writes of the reset and the read of the pin state,
// as a chip answering 3 to the probe takes them (block requests).
const std::vector<Request> kExpectedRegisterRequests = {
    {kelvrane::kIoctlReadUartReg, {16, 0, 0, 0, 1, 0}},
    {kelvrane::kIoctlWriteUartReg, {27, 0, 0x2C, 0, 0, 0}},
    {kelvrane::kIoctlWriteUartReg, {29, 0, 0x04, 0, 0, 0}},
    {kelvrane::kIoctlWriteUartReg, {30, 0, 0x04, 0, 0, 0}},
    {kelvrane::kIoctlWriteUartReg, {29, 0, 0x04, 0, 0, 0}},
    {kelvrane::kIoctlReadUartReg, {31, 0, 0, 0, 0, 0}},
};

struct ResetCase {
    const char* arguments;
    DWORD lowHoldMs;
};

TEST_F(ResetTest, ResetMakesTheFourWritesReadsThePinAndReportsEachStep) {
    const ResetCase cases[] = {{"/reset COM72", 0}, {"/reset COM72 /low-ms 50", 50}};
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        ClearEvents();

        const clitest::RunResult run = clitest::RunKelvrane(c.arguments);

        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.err, "");
        const std::vector<sim::Event> registers = RegisterEvents();
        EXPECT_EQ(Requests(registers), kExpectedRegisterRequests);
        for (const sim::Event& event : registers) EXPECT_EQ(event.status, 0u) << sim::FormatEvent(event);

        std::vector<std::string> expected = {
            "COM72: opened \\\\.\\COM72 (115200 baud, 8 data bits, no parity, 1 stop bit)",
            "COM72: chip probe: register 16 in block 1 reads 0x0003, writes go out as block requests",
            "COM72: step 1 of 4: wrote 0x002C to register 27 in block 0 (GPIO direction)",
            "COM72: step 2 of 4: wrote 0x0004 to register 29 in block 0 (GPIO set)",
            "COM72: step 3 of 4: wrote 0x0004 to register 30 in block 0 (GPIO clear)",
            "COM72: step 4 of 4: wrote 0x0004 to register 29 in block 0 (GPIO set)",
            "COM72: GPIO 2 is high (register 31 in block 0 reads 0x0017)",
            "COM72: closed",
        };
        if (c.lowHoldMs > 0)
            expected.insert(expected.begin() + 5, "COM72: holding GPIO 2 low for 50 ms");
        EXPECT_EQ(clitest::Lines(run.out), expected);

        // The pin went low with the clear and high again with the last set.
        ASSERT_EQ(registers.size(), kExpectedRegisterRequests.size());
        const sim::Event& clear = registers[3];
        const sim::Event& release = registers[4];
        EXPECT_FALSE(Pin2High(clear));
        EXPECT_TRUE(Pin2High(release));
        EXPECT_TRUE(Pin2High(registers[5]));
        if (c.lowHoldMs > 0) {
            const std::uint64_t lowUs = release.timeUs - clear.timeUs;
            EXPECT_GE(lowUs, c.lowHoldMs * 1000u) << "the low phase lasted " << lowUs << " us";
        }
        EXPECT_FALSE(LineState().open) << "the port was left open";
    }
}

// A bridge plugged in just before the command (pulled out, then in again:
// a device Wine has only just started) is found and reset like any other.
TEST_F(ResetTest, BridgePluggedInJustBeforeIsReset) {
    Configure(sim::Mode::Vanish);
    Configure(sim::Mode::Normal);
    ClearEvents();

    const clitest::RunResult run = clitest::RunKelvrane("/reset COM72");

    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
    EXPECT_EQ(Requests(RegisterEvents()), kExpectedRegisterRequests);
}

TEST_F(ResetTest, ConnectsResetsAndWindsDownWithTheDialogsRequests) {
    clitest::MainDialog dialog;
    std::string error;
    ASSERT_TRUE(dialog.Start(&error)) << error;
    SendMessageW(dialog.Control(IDC_PORT_LIST), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"COM72"));
    ClearEvents();
    dialog.Press(IDC_CONNECT);
    ASSERT_TRUE(dialog.WaitForConnectText("Disconnect"));
    dialog.Press(IDC_MODEM_RESET);
    ASSERT_TRUE(testing_support::WaitUntil(clitest::kDialogStepTimeoutMs, [&] {
        std::size_t writes = 0;
        for (const sim::Event& event : RegisterEvents())
            writes += event.code == kelvrane::kIoctlWriteUartReg ? 1 : 0;
        return writes == kelvrane::kModemResetSequence.size();
    }));
    dialog.Press(IDC_CONNECT);
    ASSERT_TRUE(dialog.WaitForConnectText("Connect"));
    ASSERT_TRUE(Client().WaitUntilClosed(PortName(), clitest::kDialogStepTimeoutMs, &error)) << error;
    const std::vector<std::string> dialogRequests = Describe(Events());
    DWORD dialogExit = 1;
    ASSERT_TRUE(dialog.Close(&dialogExit));
    EXPECT_EQ(dialogExit, 0u);
    ClearEvents();

    const clitest::RunResult run = clitest::RunKelvrane("/reset COM72");
    ASSERT_TRUE(run.ended) << run.err;
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    ASSERT_TRUE(Client().WaitUntilClosed(PortName(), clitest::kDialogStepTimeoutMs, &error)) << error;

    // The same requests, in the same order, but for the read of the pin state
    // the command line adds after the writes.
    std::vector<sim::Event> events = Events();
    const Request stateRead = kExpectedRegisterRequests.back();
    std::vector<sim::Event> withoutStateRead;
    for (const sim::Event& event : events) {
        if (!(Request{event.code, event.input} == stateRead)) withoutStateRead.push_back(event);
    }
    EXPECT_EQ(withoutStateRead.size() + 1, events.size());
    EXPECT_EQ(Describe(withoutStateRead), dialogRequests);
    // The wind-down's two pauses lie between clearing the event mask and the close.
    ASSERT_GE(events.size(), 2u);
    const sim::Event& maskCleared = events[events.size() - 2];
    EXPECT_EQ(sim::ControlCodeName(maskCleared.code), "IOCTL_SERIAL_SET_WAIT_MASK");
    EXPECT_EQ(events.back().kind, sim::EventKind::Close);
    EXPECT_GE(events.back().timeUs - maskCleared.timeUs, 200000u);
}

struct RegisterFailureCase {
    const char* what;
    sim::Mode mode;
    const char* failure;  // how every register request failed
    unsigned releaseRetries;  // release writes after the four; 0: as many as the budget allows
};

// Every write is tried; the release, among what failed, is written again
// while GPIO 2 does not read high; the last line says the modem is held.
TEST_F(ResetTest, RefusedOrTimedOutRequestsTryEveryWriteRetryTheReleaseAndSayThePinIsLeftLow) {
    const RegisterFailureCase cases[] = {
        {"a port refusing register requests", sim::Mode::Refuse, "refused by the driver: ", 3},
        // Each request takes its whole bound: the retries may stop at their budget.
        {"a port never answering them", sim::Mode::Never, "timed out: ", 0},
    };
    for (const RegisterFailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.mode);
        ClearEvents();

        const clitest::RunResult run = clitest::RunKelvrane("/reset COM72");

        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, 12u);
        std::vector<std::uint16_t> writtenRegisters;
        for (const sim::Event& event : RegisterEvents()) {
            if (event.code == kelvrane::kIoctlWriteUartReg) writtenRegisters.push_back(event.input[0]);
            EXPECT_NE(event.status, 0u) << sim::FormatEvent(event);
        }
        const std::size_t retries = writtenRegisters.size() < 4 ? 0 : writtenRegisters.size() - 4;
        std::vector<std::uint16_t> expectedWrites = {27, 29, 30, 29};
        expectedWrites.insert(expectedWrites.end(), retries, 29);
        EXPECT_EQ(writtenRegisters, expectedWrites);
        if (c.releaseRetries > 0) {
            EXPECT_EQ(retries, c.releaseRetries);
        }
        EXPECT_GE(retries, 1u);
        EXPECT_LE(retries, kelvrane::kPinReleaseRetries);

        // Every failed request has its line, with the port and the system's text.
        const std::vector<std::string> errors = clitest::Lines(run.err);
        const std::vector<std::string> expectedStarts = {
            "COM72: chip probe: Reading register 16 in block 1 ",
            "COM72: step 1 of 4: Writing register 27 in block 0 ",
            "COM72: step 2 of 4: Writing register 29 in block 0 ",
            "COM72: step 3 of 4: Writing register 30 in block 0 ",
            "COM72: step 4 of 4: Writing register 29 in block 0 ",
            "COM72: the modem reset did not complete: 4 of 4 writes failed",
            "COM72: GPIO 2 is left low: GPIO 2 could not be read back after " +
                std::to_string(retries) + " more release writes (Reading register 31 in block 0 ",
        };
        ASSERT_EQ(errors.size(), expectedStarts.size()) << run.err;
        for (std::size_t i = 0; i < errors.size(); ++i) {
            EXPECT_EQ(errors[i].rfind(expectedStarts[i], 0), 0u) << errors[i];
            if (i == 5) continue;
            EXPECT_NE(errors[i].find(c.failure), std::string::npos) << errors[i];
            EXPECT_NE(errors[i].find("(error "), std::string::npos) << errors[i];
        }
        EXPECT_NE(errors.back().find("; the modem is held in reset until the release is written"),
                  std::string::npos) << errors.back();
        // The port was opened and wound down as usual.
        const std::vector<std::string> output = clitest::Lines(run.out);
        ASSERT_EQ(output.size(), 2u) << run.out;
        EXPECT_EQ(output.back(), "COM72: closed");
        EXPECT_FALSE(LineState().open);
    }
}

// One write refused and the rest answered (mode chaos, whose seed puts the
// refusal on the clear): the modem was not reset, so the exit code says a
// request failed although GPIO 2 reads high at the end.
TEST_F(ResetTest, OneRefusedWriteFailsTheResetThoughGpio2EndsHigh) {
    sim::PortConfig config;
    config.mode = sim::Mode::Chaos;
    config.chaosSeed = 103;  // draws 81 65 83 32 91 73 (of 100): only the fourth request below 50
    config.chaosRefusePercent = 50;
    std::string error;
    ASSERT_TRUE(Client().SetPortConfig(PortName(), config, &error)) << error;
    ClearEvents();

    const clitest::RunResult run = clitest::RunKelvrane("/reset COM72");

    ASSERT_TRUE(run.ended) << run.err;
    const std::vector<sim::Event> registers = RegisterEvents();
    ASSERT_EQ(Requests(registers), kExpectedRegisterRequests);
    for (std::size_t i = 0; i < registers.size(); ++i)
        EXPECT_EQ(registers[i].status == 0u, i != 3) << sim::FormatEvent(registers[i]);
    EXPECT_TRUE(Pin2High(registers.back()));
    EXPECT_EQ(run.exitCode, 4u);
    const std::vector<std::string> errors = clitest::Lines(run.err);
    ASSERT_EQ(errors.size(), 2u) << run.err;
    EXPECT_EQ(errors[0].rfind("COM72: step 3 of 4: Writing register 30 in block 0 refused by the driver: ", 0), 0u)
        << errors[0];
    EXPECT_EQ(errors[1], "COM72: the modem reset did not complete: 1 of 4 writes failed");
    const std::vector<std::string> output = clitest::Lines(run.out);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), "COM72: closed");
}

TEST_F(ResetTest, OneFileGetsBothStreamsInStepOrder) {
    // A scheduled task's "> reset.log 2>&1".
    Configure(sim::Mode::Refuse);

    const clitest::RunResult run = clitest::RunKelvrane("/reset COM72", clitest::Redirect::SharedFile);

    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 12u);
    const std::vector<std::string> lines = clitest::Lines(run.out);
    const std::vector<std::string> expectedStarts = {
        "COM72: opened ",       "COM72: chip probe: ", "COM72: step 1 of 4: ",
        "COM72: step 2 of 4: ", "COM72: step 3 of 4: ", "COM72: step 4 of 4: ",
        "COM72: the modem reset did not complete", "COM72: closed", "COM72: GPIO 2 is left low: ",
    };
    ASSERT_EQ(lines.size(), expectedStarts.size()) << run.out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(expectedStarts[i], 0), 0u) << lines[i];
}

TEST_F(ResetTest, WithNoOutputAnywhereTheResetStillRunsAndReports) {
    const clitest::RunResult run = clitest::RunKelvrane("/reset COM72", clitest::Redirect::Nothing);

    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(Requests(RegisterEvents()), kExpectedRegisterRequests);
}

TEST_F(ResetTest, ShowsNoWindowWhileItRuns) {
    // Slow answers keep the program running long enough to look at it.
    Configure(sim::Mode::Delay, 0x0003, 150);
    clitest::KelvraneRun run;
    std::string error;
    ASSERT_TRUE(run.Start("/reset COM72", clitest::Redirect::Pipes, &error)) << error;
    std::vector<std::string> shown;
    bool allRequestsSeen = false;
    testing_support::WaitUntil(clitest::kRunTimeoutMs, [&] {
        allRequestsSeen = RegisterEvents().size() == kExpectedRegisterRequests.size();
        for (HWND window : testing_support::TopLevelWindows(run.Id())) {
            if (IsWindowVisible(window))
                shown.push_back(testing_support::ClassName(window) + " \"" +
                                testing_support::WindowText(window) + "\"");
        }
        return allRequestsSeen || !shown.empty();
    });
    const clitest::RunResult result = run.Finish();
    EXPECT_TRUE(allRequestsSeen) << "the reset did not finish";
    EXPECT_TRUE(shown.empty()) << "a window was shown: " << shown.front();
    EXPECT_EQ(result.exitCode, 0u) << result.err;
}

}  // namespace
