// Kelvrane.com, the console twin: the same commands as Kelvrane.exe with the
// same output and exit codes, never the dialog, and what a person at a cmd
// prompt gets from typing "Kelvrane".
#include "kelvrane_run.h"
#include "sim_port_fixture.h"

#include "window_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ConsoleTwinTest : public testsupport::SimPortTest {
protected:
    ConsoleTwinTest() : SimPortTest("COM73") {}
};

struct TwinCase {
    const char* arguments;
    sim::Mode mode;
    DWORD exitCode;
};

// The console twin's output with its usage line as Kelvrane.exe's.
// The usage names its own program in each of its forms.
std::string AsWindowed(std::string text) {
    for (const char* twin : {"Usage: Kelvrane.com ", "       Kelvrane.com "}) {
        const std::string from = twin;
        std::string to = from;
        to.replace(to.size() - 4, 3, "exe");
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, from.size(), to);
    }
    return text;
}

TEST_F(ConsoleTwinTest, RunsEachCommandAsTheWindowedProgramDoes) {
    const TwinCase cases[] = {
        {"/?", sim::Mode::Normal, 0},
        {"/list", sim::Mode::Normal, 0},
        {"/list /ids", sim::Mode::Normal, 0},
        {"/reset serial:KELVCOM73", sim::Mode::Normal, 0},
        {"/reset serial:NONE73", sim::Mode::Normal, 3},
        {"/reset COM73", sim::Mode::Normal, 0},
        {"-RESET com73 /low-ms 5", sim::Mode::Normal, 0},
        {"/reset COM73", sim::Mode::Refuse, 12},
        {"/reset COM74", sim::Mode::Normal, 3},
        {"/bogus", sim::Mode::Normal, 2},
        {"/reset", sim::Mode::Normal, 2},
        {"/list /reset COM73", sim::Mode::Normal, 2},
    };
    for (const TwinCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        Configure(c.mode);
        ClearEvents();
        const clitest::RunResult windowed = clitest::RunKelvrane(c.arguments);
        const std::vector<sim::Event> windowedRequests = RegisterEvents();
        ClearEvents();
        const clitest::RunResult console = clitest::RunKelvrane(
            c.arguments, clitest::Redirect::Pipes, clitest::kRunTimeoutMs, clitest::Program::Console);

        ASSERT_TRUE(windowed.ended) << windowed.err;
        ASSERT_TRUE(console.ended) << console.err;
        EXPECT_EQ(windowed.exitCode, c.exitCode) << windowed.err;
        EXPECT_EQ(console.exitCode, c.exitCode) << console.err;
        // The same lines, but the usage names the program it comes from.
        EXPECT_EQ(AsWindowed(console.out), windowed.out);
        EXPECT_EQ(AsWindowed(console.err), windowed.err);
        const std::vector<sim::Event> consoleRequests = RegisterEvents();
        ASSERT_EQ(consoleRequests.size(), windowedRequests.size());
        for (std::size_t i = 0; i < consoleRequests.size(); ++i) {
            EXPECT_EQ(consoleRequests[i].code, windowedRequests[i].code) << i;
            EXPECT_EQ(consoleRequests[i].input, windowedRequests[i].input) << i;
            EXPECT_EQ(consoleRequests[i].status, windowedRequests[i].status) << i;
        }
    }
}

TEST_F(ConsoleTwinTest, WithoutACommandPointsToTheDialogProgramAndShowsNoWindow) {
    clitest::KelvraneRun run;
    std::string error;
    ASSERT_TRUE(run.Start("", clitest::Redirect::Pipes, &error, clitest::Program::Console)) << error;
    const DWORD id = run.Id();
    const clitest::RunResult result = run.Finish();

    ASSERT_TRUE(result.ended) << "Kelvrane.com without a command did not end by itself";
    EXPECT_EQ(result.exitCode, 2u);
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> lines = clitest::Lines(result.err);
    ASSERT_GE(lines.size(), 3u) << result.err;
    EXPECT_EQ(lines[0], "Kelvrane.com runs commands only: start Kelvrane.exe for the Modem Reset dialog.");
    EXPECT_EQ(lines[1], "No command given.");
    EXPECT_EQ(lines[2].rfind("Usage: ", 0), 0u) << lines[2];
    EXPECT_TRUE(testing_support::TopLevelWindows(id).empty());
    EXPECT_TRUE(Events().empty()) << "a port was used";
}

struct PromptCase {
    const char* line;  // as typed at the prompt in the programs' folder
    DWORD errorLevel;
    std::vector<std::string> firstOutputLines;
};

TEST_F(ConsoleTwinTest, TypedAtACmdPromptTheConsoleTwinRunsWaitsAndSetsTheErrorLevel) {
    const PromptCase cases[] = {
        // Without a switch only the console twin answers at once with exit
        // code 2; Kelvrane.exe would show its dialog and wait for a person.
        {"Kelvrane", 2, {}},
        {"Kelvrane /reset COM73", 0,
         {"COM73: opened \\\\.\\COM73 (115200 baud, 8 data bits, no parity, 1 stop bit)"}},
        {"Kelvrane /reset COM74", 3, {}},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.line);
        ClearEvents();
        // !ERRORLEVEL! is read after the program has ended: what a person
        // typing "echo %ERRORLEVEL%" next would see.
        const clitest::RunResult run =
            clitest::RunInCmd(std::string(c.line) + " & echo errorlevel=!ERRORLEVEL!");

        ASSERT_TRUE(run.ended) << run.err;
        const std::vector<std::string> lines = clitest::Lines(run.out);
        ASSERT_FALSE(lines.empty()) << run.err;
        EXPECT_EQ(lines.back(), "errorlevel=" + std::to_string(c.errorLevel)) << run.out << run.err;
        for (std::size_t i = 0; i < c.firstOutputLines.size(); ++i) {
            ASSERT_LT(i, lines.size());
            EXPECT_EQ(lines[i], c.firstOutputLines[i]);
        }
        if (c.errorLevel == 0) {
            // cmd waited for the whole reset: the port was closed before the
            // errorlevel line was printed and cmd ended.
            EXPECT_EQ(lines[lines.size() - 2], "COM73: closed");
            EXPECT_FALSE(LineState().open);
        }
    }
}

}  // namespace
