// The command line's parser (cli/arguments) on any arguments: the input is
// the arguments, one per line. Properties: it never throws; it gives either a
// request or one non-empty sentence; a request written back as arguments
// parses to itself; its numbers are within their documented ranges; "/?" anywhere asks for the usage; switches read the same
// in any case and with '-' or '/'; every number accepted is the one written
// (read here digit by digit, apart from the parser), and a request made from
// the input's bytes, its numbers written with snprintf (leading zeros now and
// then), parses to exactly those numbers.
#include "arguments.h"
#include "fuzz_check.h"
#include "modem_limits.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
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

// The number switches, their ranges and fields, as the usage gives them.
struct NumberRule {
    const char* name;
    std::uint32_t min;
    std::uint32_t max;
    std::optional<std::uint32_t> CommandRequest::*field;
};

const NumberRule kNumbers[] = {
    {"low-ms", 0, kelvrane::kModemResetMaxLowHoldMs, &CommandRequest::lowHoldMs},
    {"wait-ready", 1, kelvrane::kModemReadyMaxSeconds, &CommandRequest::waitReadySeconds},
    {"timeout", 1, kelvrane::kCheckMaxTimeoutSeconds, &CommandRequest::timeoutSeconds},
    {"every", 1, kelvrane::kWatchMaxEverySeconds, &CommandRequest::everySeconds},
    {"misses", 1, kelvrane::kWatchMaxMisses, &CommandRequest::misses},
};

std::string LowerName(const std::string& argument) {
    std::string name;
    for (std::size_t i = 1; i < argument.size(); ++i) {
        const char c = argument[i];
        name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return name;
}

// The value of decimal digits (leading zeros are digits too), or -1 for
// anything else or a value past 32 bits.
long long DigitsValue(const std::string& text) {
    if (text.empty()) return -1;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
        if (value > 0xFFFFFFFFLL) return -1;
    }
    return value;
}

// Each number switch on an accepted line is followed by the digits of the
// number the request holds, within its range.
void CheckNumbersAsWritten(const std::vector<std::string>& arguments, const CommandRequest& request) {
    for (const NumberRule& rule : kNumbers) {
        bool seen = false;
        for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
            if (!kelvrane::IsSwitch(arguments[i]) || LowerName(arguments[i]) != rule.name) continue;
            seen = true;
            const long long written = DigitsValue(arguments[i + 1]);
            FUZZ_CHECK(written >= rule.min && written <= rule.max, "a number accepted that is not digits within its range");
            const std::optional<std::uint32_t>& field = request.*(rule.field);
            FUZZ_CHECK(field && static_cast<long long>(*field) == written, "a number accepted is not the one written");
        }
        FUZZ_CHECK(seen == (request.*(rule.field)).has_value(), "a number in the request its line did not give");
    }
}

// A line built from the input: a command and each number switch it takes,
// with numbers from the input within their ranges; the parser must accept it
// and hold exactly those numbers.
void CheckBuiltLine(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    auto byte = [&]() -> std::uint32_t { return at < size ? data[at++] : 0u; };
    static const char* const kCommands[] = {"/reset", "/check", "/watch"};
    const std::uint32_t which = byte() % 3;
    std::vector<std::string> line = {kCommands[which], "COM5"};
    std::uint32_t numbers[5] = {};
    bool given[5] = {};
    for (std::size_t n = 0; n < 5; ++n) {
        const NumberRule& rule = kNumbers[n];
        const bool fits = which == 2 || (which == 0 && n <= 1) || (which == 1 && n == 2);
        if (!fits || (byte() & 1) == 0) continue;
        std::uint32_t raw = byte() | byte() << 8 | byte() << 16 | byte() << 24;
        const std::uint32_t edge = byte() % 4;  // the least, the most, or any between
        const std::uint32_t value = edge == 0 ? rule.min : edge == 1 ? rule.max : rule.min + raw % (rule.max - rule.min + 1);
        char text[32];
        const int zeros = static_cast<int>(byte() % 4 == 0 ? byte() % 5 : 0);
        std::snprintf(text, sizeof text, "%0*u", zeros + 1, static_cast<unsigned>(value));
        line.push_back((byte() & 1) ? std::string("-") + rule.name : std::string("/") + rule.name);
        line.push_back(text);
        numbers[n] = value;
        given[n] = true;
    }
    const ParsedArguments parsed = ParseOrAbort(line);
    FUZZ_CHECK(parsed.request.has_value(), "a line of numbers within their ranges was refused");
    for (std::size_t n = 0; n < 5; ++n) {
        const std::optional<std::uint32_t>& field = (*parsed.request).*(kNumbers[n].field);
        FUZZ_CHECK(field.has_value() == given[n], "a number given is missing, or one not given is there");
        FUZZ_CHECK(!given[n] || *field == numbers[n], "a number within its range did not come back as written");
    }
    // Written back, each number is the snprintf text of the same number.
    const std::vector<std::string> written = kelvrane::RequestArguments(*parsed.request);
    for (std::size_t n = 0; n < 5; ++n) {
        if (!given[n]) continue;
        char text[32];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(numbers[n]));
        bool found = false;
        for (std::size_t i = 0; i + 1 < written.size(); ++i) {
            if (written[i] == std::string("/") + kNumbers[n].name) found = written[i + 1] == text;
        }
        FUZZ_CHECK(found, "a number written back is not its decimal digits");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckBuiltLine(data, size);
    const std::vector<std::string> arguments = SplitLines(data, size);
    const ParsedArguments parsed = ParseOrAbort(arguments);
    CheckShape(parsed);
    if (parsed.request && parsed.request->command != kelvrane::Command::Help) {
        CheckNumbersAsWritten(arguments, *parsed.request);
    }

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
