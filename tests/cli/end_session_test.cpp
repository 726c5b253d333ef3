// The end of the session reaches the windowed Kelvrane.exe running a /reset
// (a real one: Wine's "wineboot --end-session" sends WM_QUERYENDSESSION and
// WM_ENDSESSION to every top-level window and ends their processes): the
// hold is cut short, the release written and the port closed before the
// process is ended. Ctrl+C to Kelvrane.com is shown by ctrl_c_test.sh.
#include "kelvrane_run.h"
#include "sim_port_fixture.h"

#include "window_probe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class EndSessionTest : public testsupport::SimPortTest {
protected:
    EndSessionTest() : SimPortTest("COM84") {}
};

// Runs "wineboot --end-session" and waits (bounded) for it to end.
bool EndTheSession(std::string* error) {
    char system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        *error = "GetSystemDirectory failed";
        return false;
    }
    clitest::KelvraneRun wineboot;
    if (!wineboot.StartProgram(std::string(system) + "\\wineboot.exe", true, "--end-session",
                               clitest::Redirect::Pipes, error))
        return false;
    const clitest::RunResult ended = wineboot.Finish(clitest::kRunTimeoutMs);
    if (!ended.ended) *error = "wineboot --end-session did not end";
    return ended.ended;
}

TEST_F(EndSessionTest, TheEndOfTheSessionCutsTheHoldShortAndTheResetFinishes) {
    clitest::KelvraneRun run;
    std::string error;
    ASSERT_TRUE(run.Start("/reset COM84 /low-ms 8000", clitest::Redirect::Pipes, &error)) << error;
    ASSERT_TRUE(testing_support::WaitUntil(clitest::kRunTimeoutMs, [&] {
        return run.OutputSoFar().find("COM84: holding GPIO 2 low for 8000 ms\r\n") != std::string::npos;
    })) << run.OutputSoFar();

    ASSERT_TRUE(EndTheSession(&error)) << error;
    // Windows ends the process when WM_ENDSESSION has been answered, with an
    // exit code of its own choosing, so only what was done is checked.
    const clitest::RunResult result = run.Finish(clitest::kRunTimeoutMs);
    ASSERT_TRUE(result.ended) << result.out << result.err;
    const std::vector<std::string> lines = clitest::Lines(result.out);
    // Told to end: the release, its read-back, then the close.
    ASSERT_GE(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[lines.size() - 4],
              "COM84: told to end (the session is ending): the hold was cut short and the release written");
    EXPECT_EQ(lines[lines.size() - 3], "COM84: step 4 of 4: wrote 0x0004 to register 29 in block 0 (GPIO set)");
    EXPECT_EQ(lines[lines.size() - 2], "COM84: GPIO 2 reads high");
    EXPECT_EQ(lines.back(), "COM84: closed");
    EXPECT_NE(result.err.find("COM84: the reset was told to end (the session is ending) and finished early"),
              std::string::npos)
        << result.err;

    // The device saw the release after the clear, its read-back, and the port closed.
    const std::vector<sim::Event> requests = RegisterEvents();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[3].input.at(0), 30u);
    EXPECT_EQ(requests[4].input.at(0), 29u);
    EXPECT_EQ(requests[5].input.at(0), 31u);
    EXPECT_TRUE(Client().WaitUntilClosed(PortName(), clitest::kRunTimeoutMs, &error)) << error;
    EXPECT_NE(Pins() & 0x04, 0) << "GPIO 2 is left low";
}

}  // namespace
