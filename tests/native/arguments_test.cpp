// The argument parser alone: which lines give which request, the exact
// sentence each refused line gets, and requests written back as arguments.
// (The real program's exit codes and streams: tests/cli/arguments_test.cpp.)
#include "arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvrane {
namespace {

using Arguments = std::vector<std::string>;

CommandRequest Request(Command command, std::string port = std::string(),
                       std::optional<std::uint32_t> lowHoldMs = std::nullopt,
                       std::optional<std::uint32_t> waitReadySeconds = std::nullopt) {
    CommandRequest request;
    request.command = command;
    request.portName = std::move(port);
    request.lowHoldMs = lowHoldMs;
    request.waitReadySeconds = waitReadySeconds;
    return request;
}

CommandRequest Check(std::string port, std::uint32_t timeoutSeconds) {
    CommandRequest request = Request(Command::Check, std::move(port));
    request.timeoutSeconds = timeoutSeconds;
    return request;
}

CommandRequest Watch(std::string port, std::optional<std::uint32_t> every,
                     std::optional<std::uint32_t> misses = std::nullopt,
                     std::optional<std::uint32_t> lowHoldMs = std::nullopt,
                     std::optional<std::uint32_t> waitReady = std::nullopt,
                     std::optional<std::uint32_t> timeout = std::nullopt,
                     std::optional<std::string> log = std::nullopt) {
    CommandRequest request = Request(Command::Watch, std::move(port), lowHoldMs, waitReady);
    request.everySeconds = every;
    request.misses = misses;
    request.timeoutSeconds = timeout;
    request.logFile = std::move(log);
    return request;
}

CommandRequest WatchWithOutlets(std::string port, bool eventLog, std::optional<std::string> metrics) {
    CommandRequest request = Request(Command::Watch, std::move(port));
    request.eventLog = eventLog;
    request.metricsFile = std::move(metrics);
    return request;
}

CommandRequest ListIds() {
    CommandRequest request = Request(Command::List);
    request.listIds = true;
    return request;
}

std::string Joined(const Arguments& arguments) {
    std::string text;
    for (const std::string& argument : arguments) text += "[" + argument + "]";
    return text;
}

struct AcceptedRow {
    Arguments arguments;
    CommandRequest request;
};

TEST(ArgumentsTest, AcceptedLinesGiveTheirRequest) {
    const AcceptedRow rows[] = {
        {{"/?"}, Request(Command::Help)},
        {{"-?"}, Request(Command::Help)},
        {{"/reset", "COM5", "/?"}, Request(Command::Help)},
        {{"/bogus", "/?"}, Request(Command::Help)},
        {{"/list"}, Request(Command::List)},
        {{"-LIST"}, Request(Command::List)},
        {{"/reset", "COM5"}, Request(Command::Reset, "COM5")},
        {{"/RESET", "com5", "/Low-Ms", "5"}, Request(Command::Reset, "com5", 5)},
        {{"/low-ms", "0", "/reset", "COM5"}, Request(Command::Reset, "COM5", 0)},
        {{"/reset", "COM5", "/low-ms", "60000", "/wait-ready", "300"},
         Request(Command::Reset, "COM5", 60000, 300)},
        {{"/reset", "COM5", "/wait-ready", "1"}, Request(Command::Reset, "COM5", std::nullopt, 1)},
        {{"/reset", "\\\\.\\COM12"}, Request(Command::Reset, "\\\\.\\COM12")},
        {{"/reset", "/"}, Request(Command::Reset, "/")},  // a lone slash is no switch
        {{"/reset", "COM 5"}, Request(Command::Reset, "COM 5")},
        {{"/low-ms", "007", "/reset", "X"}, Request(Command::Reset, "X", 7)},
        {{"/check", "COM5"}, Request(Command::Check, "COM5")},
        {{"/check", "COM5", "/timeout", "60"}, Check("COM5", 60)},
        {{"-TIMEOUT", "1", "-Check", "COM5"}, Check("COM5", 1)},
        {{"/watch", "COM5"}, Request(Command::Watch, "COM5")},
        {{"/watch", "COM5", "/every", "1", "/misses", "100", "/low-ms", "250", "/wait-ready", "300",
          "/timeout", "5", "/log", "C:\\logs\\modem watch.log"},
         Watch("COM5", 1, 100, 250, 300, 5, "C:\\logs\\modem watch.log")},
        {{"/watch", "COM5", "/every", "86400"}, Watch("COM5", 86400)},
        {{"/list", "/ids"}, ListIds()},
        {{"-IDS", "/list"}, ListIds()},
        {{"/reset", "serial:ABC123"}, Request(Command::Reset, "serial:ABC123")},
        {{"/check", "serial:ABC123"}, Request(Command::Check, "serial:ABC123")},
        {{"/watch", "Serial:abc", "/every", "2"}, Watch("Serial:abc", 2)},
        {{"/reset", "SERIAL:abc", "/low-ms", "5"}, Request(Command::Reset, "SERIAL:abc", 5)},
        {{"/reset", "serial:F055:4B57:ABC"}, Request(Command::Reset, "serial:F055:4B57:ABC")},
        {{"/watch", "serial:f055:4b56:abc"}, Request(Command::Watch, "serial:f055:4b56:abc")},
        {{"/stop", "COM5"}, Request(Command::Stop, "COM5")},
        {{"-STOP", "serial:ABC123"}, Request(Command::Stop, "serial:ABC123")},
        {{"/watch", "COM5", "/eventlog"}, WatchWithOutlets("COM5", true, std::nullopt)},
        {{"-EventLog", "/watch", "COM5", "/metrics", "C:\\metrics\\modem.prom"},
         WatchWithOutlets("COM5", true, "C:\\metrics\\modem.prom")},
        {{"/watch", "serial:A1", "/metrics", "m.prom"}, WatchWithOutlets("serial:A1", false, "m.prom")},
        {{"/eventlog-install"}, Request(Command::EventLogInstall)},
        {{"-EVENTLOG-REMOVE"}, Request(Command::EventLogRemove)},
    };
    for (const AcceptedRow& row : rows) {
        SCOPED_TRACE(Joined(row.arguments));
        const ParsedArguments parsed = ParseArguments(row.arguments);
        ASSERT_TRUE(parsed.request.has_value()) << parsed.error;
        EXPECT_EQ(parsed.error, "");
        EXPECT_TRUE(*parsed.request == row.request);
    }
}

struct RefusedRow {
    Arguments arguments;
    const char* error;
};

TEST(ArgumentsTest, RefusedLinesSayWhy) {
    const RefusedRow rows[] = {
        {{}, "No command given."},
        {{"/reset", "COM5", "--low-ms", "5"}, "Unknown switch \"--low-ms\"."},
        {{"word"}, "Unexpected argument \"word\"."},
        {{"/list", "COM5"}, "Unexpected argument \"COM5\"."},
        {{"-"}, "Unexpected argument \"-\"."},
        {{"/reset"}, "/reset needs a port name, e.g. /reset COM5."},
        {{"/reset", ""}, "/reset needs a port name, e.g. /reset COM5."},
        {{"/reset", "/low-ms", "5"}, "/reset needs a port name, e.g. /reset COM5."},
        {{"/reset", "COM5", "/low-ms"}, "/low-ms needs a number of milliseconds from 0 to 60000."},
        {{"/reset", "COM5", "/low-ms", "-5"},
         "/low-ms needs a number of milliseconds from 0 to 60000."},
        {{"/reset", "COM5", "/low-ms", "abc"},
         "/low-ms needs a whole number of milliseconds from 0 to 60000, not \"abc\"."},
        {{"/reset", "COM5", "/low-ms", ""},
         "/low-ms needs a whole number of milliseconds from 0 to 60000, not \"\"."},
        {{"/reset", "COM5", "/low-ms", "1.5"},
         "/low-ms needs a whole number of milliseconds from 0 to 60000, not \"1.5\"."},
        {{"/reset", "COM5", "/low-ms", "60001"},
         "/low-ms needs a whole number of milliseconds from 0 to 60000, not \"60001\"."},
        {{"/reset", "COM5", "/low-ms", "99999999999999999999"},
         "/low-ms needs a whole number of milliseconds from 0 to 60000, not "
         "\"99999999999999999999\"."},
        {{"/reset", "COM5", "/wait-ready", "0"},
         "/wait-ready needs a whole number of seconds from 1 to 300, not \"0\"."},
        {{"/reset", "COM5", "/wait-ready", "301"},
         "/wait-ready needs a whole number of seconds from 1 to 300, not \"301\"."},
        {{"/reset", "COM5", "/wait-ready"}, "/wait-ready needs a number of seconds from 1 to 300."},
        {{"/reset", "COM5", "/low-ms", "5", "/LOW-MS", "6"}, "/low-ms is given more than once."},
        {{"/reset", "COM5", "/wait-ready", "5", "/wait-ready", "6"},
         "/wait-ready is given more than once."},
        {{"/low-ms", "5"}, "/low-ms goes only with /reset and /watch."},
        {{"/list", "/low-ms", "5"}, "/low-ms goes only with /reset and /watch."},
        {{"/list", "/wait-ready", "5"}, "/wait-ready goes only with /reset and /watch."},
        {{"/check", "COM5", "/low-ms", "5"}, "/low-ms goes only with /reset and /watch."},
        {{"/list", "/reset", "COM5"}, "Give only one of /list, /reset, /check, /watch, /stop, /eventlog-install and /eventlog-remove."},
        {{"/list", "/list"}, "Give only one of /list, /reset, /check, /watch, /stop, /eventlog-install and /eventlog-remove."},
        {{"/reset", "COM5", "/reset", "COM6"}, "Give only one of /list, /reset, /check, /watch, /stop, /eventlog-install and /eventlog-remove."},
        {{"/check", "COM5", "/watch", "COM5"}, "Give only one of /list, /reset, /check, /watch, /stop, /eventlog-install and /eventlog-remove."},
        {{"/check"}, "/check needs a port name, e.g. /check COM5."},
        {{"/watch", "/every", "5"}, "/watch needs a port name, e.g. /watch COM5."},
        {{"/check", "COM5", "/timeout", "0"},
         "/timeout needs a whole number of seconds from 1 to 60, not \"0\"."},
        {{"/check", "COM5", "/timeout", "61"},
         "/timeout needs a whole number of seconds from 1 to 60, not \"61\"."},
        {{"/reset", "COM5", "/timeout", "5"}, "/timeout goes only with /check and /watch."},
        {{"/check", "COM5", "/every", "5"}, "/every goes only with /watch."},
        {{"/watch", "COM5", "/every", "0"},
         "/every needs a whole number of seconds from 1 to 86400, not \"0\"."},
        {{"/watch", "COM5", "/misses", "0"},
         "/misses needs a whole number of checks from 1 to 100, not \"0\"."},
        {{"/watch", "COM5", "/misses", "101"},
         "/misses needs a whole number of checks from 1 to 100, not \"101\"."},
        {{"/watch", "COM5", "/log"}, "/log needs a file name."},
        {{"/watch", "COM5", "/log", ""}, "/log needs a file name."},
        {{"/watch", "COM5", "/log", "a", "/log", "b"}, "/log is given more than once."},
        {{"/check", "COM5", "/log", "a"}, "/log goes only with /watch."},
        {{"/watch", "COM5", "/metrics"}, "/metrics needs a file name."},
        {{"/watch", "COM5", "/metrics", "a", "/metrics", "b"}, "/metrics is given more than once."},
        {{"/check", "COM5", "/metrics", "a"}, "/metrics goes only with /watch."},
        {{"/watch", "COM5", "/eventlog", "/eventlog"}, "/eventlog is given more than once."},
        {{"/reset", "COM5", "/eventlog"}, "/eventlog goes only with /watch."},
        {{"/eventlog-install", "/eventlog"}, "/eventlog goes only with /watch."},
        {{"/eventlog-install", "COM5"}, "Unexpected argument \"COM5\"."},
        {{"/eventlog-install", "/eventlog-remove"},
         "Give only one of /list, /reset, /check, /watch, /stop, /eventlog-install and /eventlog-remove."},
        {{"/bogus"}, "Unknown switch \"/bogus\"."},
        {{"/stop"}, "/stop needs a port name, e.g. /stop COM5."},
        {{"/stop", "COM5", "/every", "5"}, "/every goes only with /watch."},
        {{"/stop", "COM5", "/timeout", "5"}, "/timeout goes only with /check and /watch."},
        {{"/stop", "COM5", "/watch", "COM5"}, "Give only one of /list, /reset, /check, /watch, /stop, /eventlog-install and /eventlog-remove."},
        {{"/stop", "serial:"}, "\"serial:\" needs the bridge's serial number after it, e.g. serial:ABC123."},
        {{"/check", "serial:"}, "\"serial:\" needs the bridge's serial number after it, e.g. serial:ABC123."},
        {{"/ids"}, "/ids goes only with /list."},
        {{"/reset", "COM5", "/ids"}, "/ids goes only with /list."},
        {{"/list", "/ids", "-Ids"}, "/ids is given more than once."},
        {{"/reset", "serial:"}, "\"serial:\" needs the bridge's serial number after it, e.g. serial:ABC123."},
        {{"/reset", "serial:5&1A2B&0&3"},
         "\"serial:5&1A2B&0&3\" is no serial number: a part with & in it is made up by Windows for a "
         "bridge without one."},
    };
    for (const RefusedRow& row : rows) {
        SCOPED_TRACE(Joined(row.arguments));
        const ParsedArguments parsed = ParseArguments(row.arguments);
        EXPECT_FALSE(parsed.request.has_value());
        EXPECT_EQ(parsed.error, row.error);
    }
}

TEST(ArgumentsTest, ARequestWrittenBackParsesToItself) {
    const CommandRequest requests[] = {
        Request(Command::Help),
        Request(Command::List),
        Request(Command::Reset, "COM5"),
        Request(Command::Reset, "com10", 0),
        Request(Command::Reset, "COM5", 60000, 300),
        Request(Command::Reset, "COM5", std::nullopt, 1),
        Request(Command::Reset, "COM 5 \"quoted\""),
        Request(Command::Reset, "/"),
        Request(Command::Check, "COM5"),
        Check("COM7", 60),
        Watch("COM5", std::nullopt),
        Watch("COM5", 1, 100, 0, 300, 60, "C:\\My Logs\\watch.log"),
        ListIds(),
        Request(Command::Reset, "serial:ABC123", 100, 5),
        Request(Command::Stop, "COM5"),
        Request(Command::Stop, "serial:F055:4B56:ABC123"),
        WatchWithOutlets("COM5", true, "C:\\Program Files\\windows_exporter\\textfile_inputs\\kelvrane.prom"),
        WatchWithOutlets("COM5", false, "m.prom"),
        Request(Command::EventLogInstall),
        Request(Command::EventLogRemove),
    };
    for (const CommandRequest& request : requests) {
        const Arguments written = RequestArguments(request);
        SCOPED_TRACE(Joined(written));
        const ParsedArguments parsed = ParseArguments(written);
        ASSERT_TRUE(parsed.request.has_value()) << parsed.error;
        EXPECT_TRUE(*parsed.request == request);
    }
    EXPECT_EQ(RequestArguments(Request(Command::Reset, "COM5", 250, 30)),
              (Arguments{"/reset", "COM5", "/low-ms", "250", "/wait-ready", "30"}));
    EXPECT_EQ(RequestArguments(Request(Command::List)), Arguments{"/list"});
    EXPECT_EQ(RequestArguments(Watch("COM5", 2, 3, std::nullopt, std::nullopt, std::nullopt, "w.log")),
              (Arguments{"/watch", "COM5", "/every", "2", "/misses", "3", "/log", "w.log"}));
    EXPECT_EQ(RequestArguments(ListIds()), (Arguments{"/list", "/ids"}));
    EXPECT_EQ(RequestArguments(Request(Command::Help)), Arguments{"/?"});
    EXPECT_EQ(RequestArguments(Request(Command::Stop, "COM5")), (Arguments{"/stop", "COM5"}));
}

// A refused line still says which command it named, so that a refused
// /check answers as a monitoring plugin does.
TEST(ArgumentsTest, ARefusedLineNamesItsFirstCommand) {
    const struct {
        Arguments arguments;
        std::optional<Command> named;
    } rows[] = {
        {{"/check"}, Command::Check},
        {{"/check", "COM5", "/timeout", "99"}, Command::Check},
        {{"/bogus", "/check", "COM5"}, Command::Check},
        {{"/watch", "COM5", "/check", "COM5"}, Command::Watch},
        {{"/bogus"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Joined(row.arguments));
        const ParsedArguments parsed = ParseArguments(row.arguments);
        EXPECT_FALSE(parsed.request.has_value());
        EXPECT_EQ(parsed.namedCommand, row.named);
    }
    EXPECT_EQ(ParseArguments({"/check", "COM5"}).namedCommand, Command::Check);
}

}  // namespace
}  // namespace kelvrane
