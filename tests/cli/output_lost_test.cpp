// A result line that cannot be written (a full disk, a pipe whose reader has
// gone) turns a success into exit code 8, said on standard error; a failure
// keeps its own code, its result lines lost or not; a /reset still does all
// its device work.
#include "kelvrane_run.h"
#include "sim_port_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class OutputLostTest : public testsupport::SimPortTest {
protected:
    OutputLostTest() : SimPortTest("COM85") {}
};

struct LostCase {
    const char* arguments;
    clitest::Redirect redirect;
    DWORD exitCode;
    const char* errorText;  // ends the line on standard error; nullptr: none expected
    sim::Mode mode = sim::Mode::Normal;  // how COM85 answers
};

TEST_F(OutputLostTest, ALostResultLineGivesItsOwnExitCode) {
    const LostCase cases[] = {
        {"/list", clitest::Redirect::FullDevice, 8, "(error 112)"},
        {"/?", clitest::Redirect::FullDevice, 8, "(error 112)"},
        {"/list", clitest::Redirect::ClosedPipe, 8, nullptr},
        {"/reset COM85", clitest::Redirect::FullDevice, 8, "(error 112)"},
        // A failure says more than the lost line: its code stands, also when
        // its result lines ("opened", the probe) were lost before it.
        {"/reset COM89", clitest::Redirect::FullDevice, 3, nullptr},
        {"/reset COM85", clitest::Redirect::FullDevice, 12, nullptr, sim::Mode::Refuse},
        {"/reset COM85 /low-ms 5", clitest::Redirect::ClosedPipe, 12, nullptr, sim::Mode::Refuse},
        {"/bogus", clitest::Redirect::FullDevice, 2, nullptr},
    };
    for (const clitest::Program program : {clitest::Program::Console, clitest::Program::Windowed}) {
        for (const LostCase& c : cases) {
            SCOPED_TRACE(std::string(clitest::ProgramName(program)) + " " + c.arguments +
                         (c.redirect == clitest::Redirect::FullDevice ? " > full device" : " > closed pipe"));
            Configure(c.mode);
            ClearEvents();
            const clitest::RunResult run =
                clitest::RunKelvrane(c.arguments, c.redirect, clitest::kRunTimeoutMs, program);
            Configure(sim::Mode::Normal);
            ASSERT_TRUE(run.ended) << run.err;
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            const std::string lostLine = "A result line could not be written to the output: ";
            if (c.exitCode == 8) {
                const std::size_t at = run.err.find(lostLine);
                ASSERT_NE(at, std::string::npos) << run.err;
                if (c.errorText != nullptr) {
                    EXPECT_NE(run.err.find(std::string(c.errorText) + "\r\n", at), std::string::npos)
                        << run.err;
                }
            } else {
                EXPECT_EQ(run.err.find(lostLine), std::string::npos) << run.err;
            }
        }
    }
}

TEST_F(OutputLostTest, AResetFinishesItsDeviceWorkWhenItsOutputBreaks) {
    for (const clitest::Redirect redirect : {clitest::Redirect::FullDevice, clitest::Redirect::ClosedPipe}) {
        SCOPED_TRACE(redirect == clitest::Redirect::FullDevice ? "full device" : "closed pipe");
        ClearEvents();
        const clitest::RunResult run = clitest::RunKelvrane("/reset COM85 /low-ms 5", redirect,
                                                            clitest::kRunTimeoutMs, clitest::Program::Console);
        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, 8u) << run.err;
        // The probe, the four writes, the read-back: all of them, all answered.
        const std::vector<sim::Event> requests = RegisterEvents();
        EXPECT_EQ(requests.size(), 6u);
        for (const sim::Event& request : requests) EXPECT_EQ(request.status, 0u);
        std::string error;
        EXPECT_TRUE(Client().WaitUntilClosed(PortName(), 5000, &error)) << error;
        EXPECT_NE(Pins() & 0x04, 0) << "GPIO 2 is left low";
    }
}

// /check's status line lost: a monitoring system reads nothing, so the
// plugin's UNKNOWN (3) rather than the other commands' 8, from either
// program; standard error still says why.
TEST_F(OutputLostTest, ACheckWhoseStatusLineIsLostIsUnknown) {
    for (const clitest::Program program : {clitest::Program::Console, clitest::Program::Windowed}) {
        for (const clitest::Redirect redirect : {clitest::Redirect::FullDevice, clitest::Redirect::ClosedPipe}) {
            SCOPED_TRACE(std::string(clitest::ProgramName(program)) +
                         (redirect == clitest::Redirect::FullDevice ? " > full device" : " > closed pipe"));
            const clitest::RunResult run =
                clitest::RunKelvrane("/check COM85", redirect, clitest::kRunTimeoutMs, program);
            ASSERT_TRUE(run.ended) << run.err;
            EXPECT_EQ(run.exitCode, 3u) << run.err;
            if (redirect == clitest::Redirect::FullDevice) {
                EXPECT_NE(run.err.find("A result line could not be written to the output: "),
                          std::string::npos)
                    << run.err;
            }
        }
    }
}

}  // namespace
