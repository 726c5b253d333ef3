// Splitting an 8-bit command line into the program name and its arguments,
// in-process: the arguments as the platform's CommandLineToArgvW splits them.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SplitCase {
    const char* what;
    const char* commandLine;
    std::vector<std::string> expected;  // the program name first
};

TEST(SplitCommandLine, FollowsThePlatformQuotingRules) {
    const SplitCase cases[] = {
        {"an empty line", "", {}},
        {"a blank line", " \t ", {}},
        {"the program alone", "Kelvrane.exe", {"Kelvrane.exe"}},
        {"a quoted program path with blanks and backslashes",
         "\"C:\\Program Files\\Kelvrane\\Kelvrane.exe\" /list",
         {"C:\\Program Files\\Kelvrane\\Kelvrane.exe", "/list"}},
        {"a program path ending in a backslash before its quote",
         "\"C:\\dir\\\" /list", {"C:\\dir\\", "/list"}},
        {"blanks and tabs between arguments", "k.exe  /reset\t\tCOM5   ",
         {"k.exe", "/reset", "COM5"}},
        {"a quoted argument with a blank", "k.exe /reset \"COM 5\"", {"k.exe", "/reset", "COM 5"}},
        {"quotes in the middle of an argument", "k.exe a\"b c\"d", {"k.exe", "ab cd"}},
        {"an empty quoted argument", "k.exe /reset \"\"", {"k.exe", "/reset", ""}},
        {"an unterminated quote runs to the end", "k.exe \"a b", {"k.exe", "a b"}},
        {"backslashes not before a quote are literal", "k.exe \\\\.\\COM5 a\\\\b",
         {"k.exe", "\\\\.\\COM5", "a\\\\b"}},
        {"an odd run of backslashes escapes the quote", "k.exe a\\\"b", {"k.exe", "a\"b"}},
        {"an even run halves and the quote quotes", "k.exe \"a\\\\\" b", {"k.exe", "a\\", "b"}},
        {"three backslashes and a quote", "k.exe a\\\\\\\"b", {"k.exe", "a\\\"b"}},
        // CommandLineToArgvW ends the quoting with the literal quote, so the
        // next quote opens it again; Wine's C runtime keeps it open and gives
        // "a\"b", "c". No switch or port name holds such a pair.
        {"a doubled quote inside quotes is a literal quote", "k.exe \"a\"\"b\" c",
         {"k.exe", "a\"b c"}},
        {"a doubled quote outside quotes is an empty pair", "k.exe a\"\"b", {"k.exe", "ab"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.commandLine);
        EXPECT_EQ(kelvrane::SplitCommandLine(c.commandLine), c.expected);
    }
}

}  // namespace
