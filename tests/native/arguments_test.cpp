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
        {{"/list", "/ids"}, ListIds()},
        {{"-IDS", "/list"}, ListIds()},
        {{"/reset", "serial:ABC123"}, Request(Command::Reset, "serial:ABC123")},
        {{"/reset", "SERIAL:abc", "/low-ms", "5"}, Request(Command::Reset, "SERIAL:abc", 5)},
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
        {{"/bogus"}, "Unknown switch \"/bogus\"."},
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
        {{"/low-ms", "5"}, "/low-ms goes only with /reset."},
        {{"/list", "/low-ms", "5"}, "/low-ms goes only with /reset."},
        {{"/list", "/wait-ready", "5"}, "/wait-ready goes only with /reset."},
        {{"/list", "/reset", "COM5"}, "Give only one of /list and /reset."},
        {{"/list", "/list"}, "Give only one of /list and /reset."},
        {{"/reset", "COM5", "/reset", "COM6"}, "Give only one of /list and /reset."},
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
        ListIds(),
        Request(Command::Reset, "serial:ABC123", 100, 5),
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
    EXPECT_EQ(RequestArguments(ListIds()), (Arguments{"/list", "/ids"}));
    EXPECT_EQ(RequestArguments(Request(Command::Help)), Arguments{"/?"});
}

}  // namespace
}  // namespace kelvrane
