// Argument lines given to the real Kelvrane.exe: which are accepted, what the
// others say, and the exit code each ends with.
#include "kelvrane_run.h"
#include "sim_port_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ArgumentsTest : public testsupport::SimPortTest {
protected:
    ArgumentsTest() : SimPortTest("COM71") {}
};

enum class Stream { Out, Err };

struct ArgumentCase {
    const char* arguments;
    int exitCode;
    Stream stream;                      // where the fragments appear; the other stays empty
    std::vector<std::string> fragments;
    bool touchesPort;                   // whether COM71 may see any request
};

const char kUsage[] = "Usage: Kelvrane.exe [/list [/ids] | /reset PORT [/low-ms N] [/wait-ready N] | /?]";

TEST_F(ArgumentsTest, EachArgumentLineEndsWithItsExitCodeAndMessage) {
    const ArgumentCase cases[] = {
        // Accepted.
        {"/?", 0, Stream::Out,
         {kUsage, "Exit codes:", "a relative FILE is taken from the current folder",
          "e.g. /log C:\\ProgramData\\Kelvrane\\watch.log)"},
         false},
        {"-?", 0, Stream::Out, {kUsage}, false},
        {"/reset COM71 /?", 0, Stream::Out, {kUsage}, false},
        {"/list", 0, Stream::Out, {"COM71\r\n"}, false},
        {"/list /ids", 0, Stream::Out, {"COM71\tKELVCOM71\tF055:4B56\tPort_#"}, false},
        {"-IDS -list", 0, Stream::Out, {"COM71\tKELVCOM71\t"}, false},
        {"/reset serial:kelvcom71", 0, Stream::Out,
         {"serial:kelvcom71 is COM71\r\nCOM71: opened", "COM71: closed\r\n"}, true},
        {"/reset COM71", 0, Stream::Out, {"COM71: GPIO 2 is high", "COM71: closed\r\n"}, true},
        {"/RESET COM71 /Low-Ms 5", 0, Stream::Out, {"holding GPIO 2 low for 5 ms"}, true},
        {"-reset COM71 -low-ms 0", 0, Stream::Out, {"COM71: GPIO 2 is high"}, true},
        {"/low-ms 60000 /reset \"COM71\" /?", 0, Stream::Out, {kUsage}, false},
        // Unknown switches and stray words.
        {"/bogus", 2, Stream::Err, {"Unknown switch \"/bogus\".", kUsage}, false},
        {"/reset COM71 --low-ms 5", 2, Stream::Err, {"Unknown switch \"--low-ms\"."}, false},
        // (A stray word first shows the dialog instead: start_test.cpp.)
        {"/list COM71", 2, Stream::Err, {"Unexpected argument \"COM71\"."}, false},
        // A missing port.
        {"/reset", 2, Stream::Err, {"/reset needs a port name", kUsage}, false},
        {"/reset \"\"", 2, Stream::Err, {"/reset needs a port name"}, false},
        {"/reset /low-ms 5", 2, Stream::Err, {"/reset needs a port name"}, false},
        {"/reset serial:", 2, Stream::Err, {"\"serial:\" needs the bridge's serial number", kUsage}, false},
        {"/reset serial:A&B", 2, Stream::Err, {"\"serial:A&B\" is no serial number"}, false},
        {"/ids", 2, Stream::Err, {"/ids goes only with /list."}, false},
        {"/reset COM71 /ids", 2, Stream::Err, {"/ids goes only with /list."}, false},
        // Bad numbers.
        {"/reset COM71 /low-ms abc", 2, Stream::Err,
         {"/low-ms needs a whole number of milliseconds from 0 to 60000, not \"abc\"."}, false},
        {"/reset COM71 /low-ms 1.5", 2, Stream::Err, {"not \"1.5\""}, false},
        {"/reset COM71 /low-ms 60001", 2, Stream::Err, {"not \"60001\""}, false},
        {"/reset COM71 /low-ms 99999999999999999999", 2, Stream::Err,
         {"not \"99999999999999999999\""}, false},
        {"/reset COM71 /low-ms -5", 2, Stream::Err, {"/low-ms needs a number"}, false},
        {"/reset COM71 /low-ms", 2, Stream::Err, {"/low-ms needs a number"}, false},
        // Switches that do not go together.
        {"/low-ms 5", 2, Stream::Err, {"/low-ms goes only with /reset and /watch."}, false},
        {"/list /low-ms 5", 2, Stream::Err, {"/low-ms goes only with /reset and /watch."}, false},
        {"/list /reset COM71", 2, Stream::Err, {"Give only one of /list, /reset, /check, /watch, /stop, /eventlog-install and /eventlog-remove."}, false},
        {"/reset COM71 /low-ms 5 /low-ms 6", 2, Stream::Err, {"/low-ms is given more than once."},
         false},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        ClearEvents();

        const clitest::RunResult run = clitest::RunKelvrane(c.arguments);

        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, static_cast<DWORD>(c.exitCode));
        const std::string& text = c.stream == Stream::Out ? run.out : run.err;
        const std::string& other = c.stream == Stream::Out ? run.err : run.out;
        for (const std::string& fragment : c.fragments)
            EXPECT_NE(text.find(fragment), std::string::npos) << "no \"" << fragment << "\" in:\n" << text;
        EXPECT_EQ(other, "");
        if (!c.touchesPort) {
            EXPECT_TRUE(Events().empty()) << "the port was used";
        }
    }
}

// The usage names the program it comes from and says what the person needs:
// that /? wins, and that the pulled bridge is exit code 10 too.
TEST_F(ArgumentsTest, TheUsageNamesItsOwnProgram) {
    for (const clitest::Program program : {clitest::Program::Console, clitest::Program::Windowed}) {
        SCOPED_TRACE(clitest::ProgramName(program));
        const clitest::RunResult run =
            clitest::RunKelvrane("/?", clitest::Redirect::Pipes, clitest::kRunTimeoutMs, program);
        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.out.rfind("Usage: " + std::string(clitest::ProgramName(program)) +
                                    " [/list [/ids] | /reset PORT [/low-ms N] [/wait-ready N] | /?]\r\n", 0),
                  0u)
            << run.out;
        for (const char* fragment : {"anywhere on the line it wins over the rest",
                                     "or the bridge was pulled out",
                                     "Without a switch,\r\nKelvrane.exe shows the Modem Reset dialog."}) {
            EXPECT_NE(run.out.find(fragment), std::string::npos) << fragment << " not in:\n" << run.out;
        }
        EXPECT_EQ(run.out.find("(no arguments)"), std::string::npos) << run.out;
    }
}

}  // namespace
