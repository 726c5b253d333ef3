// /check PORT against each state of the simulated modem and its port: the one
// status line and the plugin exit code a monitoring system reads, and that
// the check wrote no register and closed the port.
#include "kelvrane_run.h"
#include "sim_port_fixture.h"

#include "com_port.h"
#include "modem_reset.h"
#include "uart_registers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr char kPort[] = "COM73";

class CheckTest : public testsupport::SimPortTest {
protected:
    CheckTest() : SimPortTest(kPort) {}

    void SetModem(sim::ModemMode modem, std::uint32_t lateCommands = 3) {
        sim::PortConfig config;
        config.modem = modem;
        config.bootMs = 0;
        config.lateCommands = lateCommands;
        std::string error;
        ASSERT_TRUE(Client().SetPortConfig(PortName(), config, &error)) << error;
    }
    // The one line on standard output, nothing on standard error.
    std::string RunCheck(const std::string& arguments, DWORD expectedCode) {
        const clitest::RunResult run = clitest::RunKelvrane(arguments);
        EXPECT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, expectedCode) << run.out;
        const std::vector<std::string> lines = clitest::Lines(run.out);
        EXPECT_EQ(lines.size(), 1u) << run.out;
        return lines.empty() ? std::string() : lines[0];
    }
    void ExpectNoRegisterWritten() {
        for (const sim::Event& event : RegisterEvents()) {
            EXPECT_NE(event.code, 0x00222048u) << "a register was written";
            EXPECT_NE(event.code, 0x00222058u) << "a register was written";
        }
        EXPECT_FALSE(LineState().open) << "the port was left open";
    }
};

TEST_F(CheckTest, AModemThatAnswersIsOkWithItsTimeAsPerformanceData) {
    const struct {
        const char* what;
        sim::ModemMode modem;
    } cases[] = {
        {"a modem that is up", sim::ModemMode::Normal},
        {"a late modem, whose fourth AT is answered", sim::ModemMode::Late},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetModem(c.modem);
        ClearEvents();
        const std::string line = RunCheck("/check COM73", 0);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match,
                                     std::regex(R"(MODEM OK - COM73 answered AT in (\d+\.\d{3}) s \| time=(\d+\.\d{3})s;;;0)")))
            << line;
        EXPECT_EQ(match[1].str(), match[2].str());
        if (c.modem == sim::ModemMode::Late) {
            EXPECT_GE(std::stod(match[1].str()), 0.75) << "four ATs, 250 ms apart";
        }
        ExpectNoRegisterWritten();
    }
}

TEST_F(CheckTest, AModemThatDoesNotAnswerOkIsCriticalAfterItsTimeOut) {
    const struct {
        sim::ModemMode modem;
        const char* arguments;
        const char* line;
    } cases[] = {
        {sim::ModemMode::Dead, "/check COM73",
         "MODEM CRITICAL - COM73 did not answer AT within 2 s \\| time=2\\.\\d{3}s;;;0"},
        {sim::ModemMode::Dead, "/check COM73 /timeout 1",
         "MODEM CRITICAL - COM73 did not answer AT within 1 s \\| time=1\\.\\d{3}s;;;0"},
        {sim::ModemMode::Error, "/check COM73",
         "MODEM CRITICAL - COM73 answered AT only with ERROR within 2 s \\| time=2\\.\\d{3}s;;;0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        SetModem(c.modem);
        ClearEvents();
        const std::string line = RunCheck(c.arguments, 2);
        EXPECT_TRUE(std::regex_match(line, std::regex(c.line))) << line;
        ExpectNoRegisterWritten();
    }
}

TEST_F(CheckTest, AModemHeldInResetIsCriticalAndNothingIsSent) {
    // GPIO 2 made an output drives it at its latch level, low: held.
    {
        const kelvrane::PortOpenResult opened = kelvrane::OpenComPort(kPort);
        ASSERT_TRUE(opened.ok());
        const kelvrane::ComPortHandle port(opened.handle);
        ASSERT_TRUE(kelvrane::WriteUartRegister(port.get(), kelvrane::kGpioDirectionRegister, 0x2C,
                                                kelvrane::kGpioBlock, true)
                        .ok());
    }
    std::string error;
    ASSERT_TRUE(Client().WaitUntilClosed(kPort, 5000, &error)) << error;
    ASSERT_EQ(Pins() & 0x04, 0) << "GPIO 2 should read low";
    ClearEvents();
    EXPECT_EQ(RunCheck("/check COM73", 2),
              "MODEM CRITICAL - COM73 has GPIO 2 low: the modem is held in reset");
    ExpectNoRegisterWritten();
    for (const sim::Event& event : Events()) EXPECT_NE(event.kind, sim::EventKind::Write) << "AT was sent";
}

TEST_F(CheckTest, APortInUseIsUnknownAndAPortNotThereIsCritical) {
    {
        const kelvrane::PortOpenResult held = kelvrane::OpenComPort(kPort);
        ASSERT_TRUE(held.ok());
        const kelvrane::ComPortHandle port(held.handle);
        EXPECT_EQ(RunCheck("/check COM73", 3), "MODEM UNKNOWN - COM73 is in use by another program");
    }
    const std::string absent = RunCheck("/check COM59", 2);
    EXPECT_EQ(absent.rfind("MODEM CRITICAL - COM59 is not there: ", 0), 0u) << absent;
    EXPECT_EQ(absent.find('|'), std::string::npos) << "no time without an AT";
    // A bridge pulled out: its name no longer opens.
    sim::PortConfig config;
    config.mode = sim::Mode::Vanish;
    std::string error;
    ASSERT_TRUE(Client().SetPortConfig(PortName(), config, &error)) << error;
    const std::string pulled = RunCheck("/check COM73", 2);
    EXPECT_EQ(pulled.rfind("MODEM CRITICAL - COM73 is not there: ", 0), 0u) << pulled;
    config.mode = sim::Mode::Normal;
    ASSERT_TRUE(Client().SetPortConfig(PortName(), config, &error)) << error;
    // No bridge has the serial number: the port named once, one sentence.
    EXPECT_EQ(RunCheck("/check serial:NOSUCH", 2),
              "MODEM CRITICAL - serial:NOSUCH is not there: no present bridge has this serial number "
              "(/list /ids shows the serial numbers)");
}

// /timeout bounds the whole check, a register read the driver never answers
// or answers late included: the program itself says where it ran out of
// time, as UNKNOWN, instead of being killed by the monitoring system's own
// time-out. A read that ends in time leaves the rest of the bound to the OK.
TEST_F(CheckTest, TheTimeOutBoundsTheWholeCheckAStalledReadIncluded) {
    const struct {
        sim::Mode mode;
        std::uint32_t delayMs;
        const char* arguments;
        DWORD exitCode;
        const char* line;
        double atLeastSeconds;  // what the behaviour itself needs
    } cases[] = {
        {sim::Mode::Never, 0, "/check COM73 /timeout 1", 3,
         "MODEM UNKNOWN - COM73 timed out after 1 s while reading GPIO 2", 1.0},
        {sim::Mode::Delay, 4000, "/check COM73 /timeout 2", 3,
         "MODEM UNKNOWN - COM73 timed out after 2 s while reading GPIO 2", 2.0},
        {sim::Mode::Delay, 600, "/check COM73 /timeout 3", 0,
         "MODEM OK - COM73 answered AT in (\\d+\\.\\d{3}) s \\| time=\\1s;;;0", 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        SetModem(sim::ModemMode::Normal);
        Configure(c.mode, 0x0003, c.delayMs);
        const ULONGLONG started = GetTickCount64();
        const std::string line = RunCheck(c.arguments, c.exitCode);
        const double seconds = static_cast<double>(GetTickCount64() - started) / 1000.0;
        std::printf("%s: %.3f s from start to end of the process\n", c.arguments, seconds);
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, std::regex(c.line))) << line;
        EXPECT_GE(seconds, c.atLeastSeconds);
        if (c.exitCode == 0 && match.size() > 1) {
            EXPECT_GE(std::stod(match[1].str()), 0.6) << "the time counts the read";
        }
        // The process's end cancels a read left pending and closes the port.
        std::string error;
        EXPECT_TRUE(Client().WaitUntilClosed(kPort, 10000, &error)) << error;
    }
    Configure(sim::Mode::Normal);
}

// Bad arguments to /check answer as a plugin: one UNKNOWN line, code 3.
TEST_F(CheckTest, BadArgumentsAreUnknown) {
    const struct {
        const char* arguments;
        const char* line;
    } cases[] = {
        {"/check", "MODEM UNKNOWN - /check needs a port name, e.g. /check COM5."},
        {"/check COM73 /timeout 0",
         "MODEM UNKNOWN - /timeout needs a whole number of seconds from 1 to 60, not \"0\"."},
        {"/check COM73 /every 5", "MODEM UNKNOWN - /every goes only with /watch."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        ClearEvents();
        const clitest::RunResult run = clitest::RunKelvrane(c.arguments);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 3u);
        EXPECT_EQ(clitest::Lines(run.out), std::vector<std::string>{c.line});
        EXPECT_NE(run.err.find("Usage: "), std::string::npos) << run.err;
        EXPECT_TRUE(Events().empty()) << "the port was used";
    }
}

}  // namespace
