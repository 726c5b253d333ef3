// An exception that escapes a command ends in its own exit code with a line on
// standard error, never in the runtime's abort() (whose exit code 3 means "the
// port cannot be opened"). Shown in-process: the writers are where a command's
// exceptions can be made to happen at will.
#include "command_line.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct ThrowCase {
    const char* what;
    void (*raise)();
    const char* errorLine;
};

TEST(RunCommandLine, AnEscapingExceptionGivesExitCode9AndALine) {
    const ThrowCase cases[] = {
        {"a library error", [] { throw std::runtime_error("the output device went away"); },
         "The command stopped on an unexpected internal error: the output device went away"},
        {"something that is no std::exception", [] { throw 42; },
         "The command stopped on an unexpected internal error: an exception of an unknown kind"},
    };
    for (const ThrowCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> errors;
        const kelvrane::LineOutput output{
            [&](const std::string&) { c.raise(); },
            [&](const std::string& line) { errors.push_back(line); }};
        int exitCode = -1;
        EXPECT_NO_THROW(exitCode = kelvrane::RunCommandLine({"/?"}, output));
        EXPECT_EQ(exitCode, 9);
        EXPECT_EQ(errors, std::vector<std::string>{c.errorLine});
    }
}

TEST(RunCommandLine, AFailingErrorStreamStillGivesExitCode9) {
    const kelvrane::LineOutput output{[](const std::string&) { throw std::bad_alloc(); },
                                             [](const std::string&) { throw std::bad_alloc(); }};
    int exitCode = -1;
    EXPECT_NO_THROW(exitCode = kelvrane::RunCommandLine({"/?"}, output));
    EXPECT_EQ(exitCode, 9);
}

}  // namespace
