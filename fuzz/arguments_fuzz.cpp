// The command line's parser (cli/arguments) on any arguments: the input is
// the arguments, one per line. Properties: it never throws; it gives either a
// request or one non-empty sentence; a request written back as arguments
// parses to itself; its numbers are within their documented ranges; "/?" anywhere asks for the usage; switches read the same
// in any case and with '-' or '/'.
#include "arguments.h"
#include "fuzz_check.h"
#include "modem_limits.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using kelvrane::CommandRequest;
using kelvrane::ParsedArguments;

std::vector<std::string> SplitLines(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    if (size == 0) arguments.clear();
    return arguments;
}

ParsedArguments ParseOrAbort(const std::vector<std::string>& arguments) {
    try {
        return kelvrane::ParseArguments(arguments);
    } catch (...) {
        FUZZ_CHECK(false, "ParseArguments threw");
    }
    return {};
}

void CheckShape(const ParsedArguments& parsed) {
    if (parsed.request) {
        FUZZ_CHECK(parsed.error.empty(), "a request came with an error sentence");
    } else {
        FUZZ_CHECK(!parsed.error.empty(), "neither a request nor an error sentence");
        FUZZ_CHECK(parsed.error.back() == '.', "the error sentence does not end with a full stop");
    }
}

// Switches (a '/' or '-' and more) swap their sign and change their case;
// values are never switches, so none of them changes.
std::vector<std::string> OtherSpelling(std::vector<std::string> arguments) {
    for (std::string& argument : arguments) {
        if (argument.size() < 2 || !kelvrane::IsSwitch(argument)) continue;
        argument[0] = argument[0] == '/' ? '-' : '/';
        for (std::size_t i = 1; i < argument.size(); ++i) {
            char& c = argument[i];
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            } else if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    }
    return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = SplitLines(data, size);
    const ParsedArguments parsed = ParseOrAbort(arguments);
    CheckShape(parsed);

    bool asksForHelp = false;
    for (const std::string& argument : arguments) {
        if (argument == "/?" || argument == "-?") asksForHelp = true;
    }
    if (asksForHelp) {
        FUZZ_CHECK(parsed.request && parsed.request->command == kelvrane::Command::Help,
                   "\"/?\" on the line did not ask for the usage");
    }

    const ParsedArguments respelled = ParseOrAbort(OtherSpelling(arguments));
    FUZZ_CHECK(respelled.request.has_value() == parsed.request.has_value(),
               "another case or sign of the switches changed whether they parse");
    if (parsed.request) {
        const CommandRequest& request = *parsed.request;
        FUZZ_CHECK(!request.lowHoldMs || *request.lowHoldMs <= kelvrane::kModemResetMaxLowHoldMs,
                   "/low-ms beyond its longest hold");
        FUZZ_CHECK(!request.waitReadySeconds ||
                       (*request.waitReadySeconds >= 1 && *request.waitReadySeconds <= kelvrane::kModemReadyMaxSeconds),
                   "/wait-ready outside 1 to its longest wait");
        FUZZ_CHECK(!request.timeoutSeconds ||
                       (*request.timeoutSeconds >= 1 && *request.timeoutSeconds <= kelvrane::kCheckMaxTimeoutSeconds),
                   "/timeout outside 1 to its longest wait");
        FUZZ_CHECK(!request.everySeconds ||
                       (*request.everySeconds >= 1 && *request.everySeconds <= kelvrane::kWatchMaxEverySeconds),
                   "/every outside 1 to its longest period");
        FUZZ_CHECK(!request.misses || (*request.misses >= 1 && *request.misses <= kelvrane::kWatchMaxMisses),
                   "/misses outside 1 to its most");
        FUZZ_CHECK(!request.logFile || !request.logFile->empty(), "/log with no file");
        FUZZ_CHECK(*respelled.request == *parsed.request,
                   "another case or sign of the switches changed the request");
        const std::vector<std::string> written = kelvrane::RequestArguments(*parsed.request);
        const ParsedArguments again = ParseOrAbort(written);
        FUZZ_CHECK(again.request.has_value(), "a request written back does not parse");
        FUZZ_CHECK(*again.request == *parsed.request, "a request written back parses to another request");
        FUZZ_CHECK(kelvrane::RequestArguments(*again.request) == written,
                   "a request written back twice reads differently");
    }
    return 0;
}
