// /stop PORT against a real /watch of the port in another process: it ends
// the watch of its port only, as Ctrl+C would (a reset under way is cut
// short and GPIO 2 released first), and its exit code says whether a watch
// was running.
#include "kelvrane_run.h"
#include "sim_port_fixture.h"
#include "window_probe.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

constexpr char kPort[] = "COM94";
constexpr DWORD kWatchEndMs = 30000;
constexpr DWORD kRegisterWrite = 0x00222048;

class StopTest : public testsupport::SimPortTest {
protected:
    StopTest() : SimPortTest(kPort) {}

    void SetModem(sim::ModemMode modem) {
        sim::PortConfig config;
        config.modem = modem;
        config.bootMs = 0;
        std::string error;
        ASSERT_TRUE(Client().SetPortConfig(PortName(), config, &error)) << error;
    }
    static clitest::RunResult Stop(const std::string& port) {
        return clitest::RunKelvrane("/stop " + port, clitest::Redirect::Pipes, clitest::kRunTimeoutMs,
                                    clitest::Program::Console);
    }
    static bool Logged(clitest::KelvraneRun& watch, const std::string& text) {
        return testing_support::WaitUntil(30000, [&] { return watch.OutputSoFar().find(text) != std::string::npos; });
    }
};

TEST_F(StopTest, WithoutAWatchOfThePortNothingIsStoppedAndTheCodeSaysSo) {
    const clitest::RunResult run = Stop(kPort);
    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 13u);
    EXPECT_EQ(clitest::Lines(run.out),
              std::vector<std::string>{"COM94: no watch of this port runs on this machine: nothing to stop"});
    EXPECT_EQ(run.err, "");
}

TEST_F(StopTest, StopEndsTheWatchOfItsPortOnly) {
    clitest::KelvraneRun watch;
    std::string error;
    ASSERT_TRUE(watch.Start("/watch COM94 /every 1", clitest::Redirect::Pipes, &error, clitest::Program::Console))
        << error;
    ASSERT_TRUE(Logged(watch, "watching: COM94, a check every 1 s")) << watch.OutputSoFar();

    // Another port's /stop does not reach it.
    clitest::RunResult other = Stop("COM941");
    ASSERT_TRUE(other.ended);
    EXPECT_EQ(other.exitCode, 13u) << other.out << other.err;

    // The port however it is written: the same watch.
    const clitest::RunResult stopped = Stop("\\\\.\\com94");
    ASSERT_TRUE(stopped.ended) << stopped.err;
    EXPECT_EQ(stopped.exitCode, 0u) << stopped.out << stopped.err;
    EXPECT_TRUE(std::regex_match(clitest::Lines(stopped.out).at(0),
                                 std::regex(R"(\\\\\.\\com94: the watch was told to end and ended after \d+\.\d{3} s)")))
        << stopped.out;

    const clitest::RunResult ended = watch.Finish(kWatchEndMs);
    ASSERT_TRUE(ended.ended) << ended.out;
    EXPECT_EQ(ended.exitCode, 0u);
    const std::vector<std::string> lines = clitest::Lines(ended.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_search(lines.back(),
                                  std::regex(R"( stopped: watching COM94 ended: told to end by /stop after \d+ checks?$)")))
        << lines.back();

    other = Stop(kPort);
    ASSERT_TRUE(other.ended);
    EXPECT_EQ(other.exitCode, 13u) << "the watch is gone";
}

// What /stop is for: ended in the middle of a reset's hold, the watch cuts
// the hold short and releases GPIO 2 before it goes, as Task Scheduler's
// "End" would not.
TEST_F(StopTest, StopDuringAResetsHoldReleasesGpio2First) {
    SetModem(sim::ModemMode::Dead);
    clitest::KelvraneRun watch;
    std::string error;
    ASSERT_TRUE(watch.Start("/watch COM94 /every 1 /misses 1 /timeout 1 /low-ms 8000", clitest::Redirect::Pipes,
                            &error, clitest::Program::Console))
        << error;
    ASSERT_TRUE(Logged(watch, "resetting the modem (GPIO 2 low for 8000 ms)")) << watch.OutputSoFar();
    ASSERT_TRUE(testing_support::WaitUntil(10000, [&] { return (Pins() & 0x04) == 0; })) << "GPIO 2 never went low";

    const clitest::RunResult stopped = Stop(kPort);
    ASSERT_TRUE(stopped.ended) << stopped.err;
    EXPECT_EQ(stopped.exitCode, 0u) << stopped.out << stopped.err;
    const clitest::RunResult ended = watch.Finish(kWatchEndMs);
    ASSERT_TRUE(ended.ended) << ended.out;
    EXPECT_EQ(ended.exitCode, 0u) << ended.out;
    EXPECT_NE(ended.out.find("reset: COM94: told to end during the reset: GPIO 2 released (it reads high"),
              std::string::npos)
        << ended.out;
    EXPECT_NE(ended.out.find("ended: told to end by /stop after 1 check"), std::string::npos) << ended.out;

    // The last register written is the set that releases GPIO 2, and it reads high.
    const std::vector<sim::Event> requests = RegisterEvents();
    int lastWritten = -1;
    for (const sim::Event& event : requests) {
        if (event.code == kRegisterWrite && !event.input.empty()) lastWritten = event.input.at(0);
    }
    EXPECT_EQ(lastWritten, 29);
    EXPECT_TRUE(Client().WaitUntilClosed(PortName(), 10000, &error)) << error;
    EXPECT_NE(Pins() & 0x04, 0) << "GPIO 2 is left low";
}

}  // namespace
