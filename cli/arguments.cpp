#include "arguments.h"

#include "modem_limits.h"
#include "port_selector.h"

#include <cstddef>

namespace kelvrane {

namespace {

// A command: one switch, with a port after it where the command needs one.
struct CommandRule {
    const char* name;  // without the leading '/'
    Command command;
    bool takesPort;
};

constexpr CommandRule kCommandRules[] = {
    {"list", Command::List, false},
    {"reset", Command::Reset, true},
    {"check", Command::Check, true},
    {"watch", Command::Watch, true},
    {"stop", Command::Stop, true},
    {"eventlog-install", Command::EventLogInstall, false},
    {"eventlog-remove", Command::EventLogRemove, false},
};

constexpr unsigned CommandBit(Command command) { return 1u << static_cast<unsigned>(command); }

// A switch that gives its command a whole number within a range.
struct NumberSwitch {
    const char* name;  // without the leading '/'
    std::optional<std::uint32_t> CommandRequest::*field;
    std::uint32_t min;
    std::uint32_t max;
    const char* unit;   // "milliseconds", "seconds"
    unsigned commands;  // CommandBit of each command it goes with
};

const NumberSwitch kNumberSwitches[] = {
    {"low-ms", &CommandRequest::lowHoldMs, 0, kModemResetMaxLowHoldMs, "milliseconds",
     CommandBit(Command::Reset) | CommandBit(Command::Watch)},
    {"wait-ready", &CommandRequest::waitReadySeconds, 1, kModemReadyMaxSeconds, "seconds",
     CommandBit(Command::Reset) | CommandBit(Command::Watch)},
    {"timeout", &CommandRequest::timeoutSeconds, 1, kCheckMaxTimeoutSeconds, "seconds",
     CommandBit(Command::Check) | CommandBit(Command::Watch)},
    {"every", &CommandRequest::everySeconds, 1, kWatchMaxEverySeconds, "seconds",
     CommandBit(Command::Watch)},
    {"misses", &CommandRequest::misses, 1, kWatchMaxMisses, "checks", CommandBit(Command::Watch)},
};

// A switch that gives its command a text, such as a file name.
struct TextSwitch {
    const char* name;  // without the leading '/'
    std::optional<std::string> CommandRequest::*field;
    const char* what;   // "a file name"
    unsigned commands;  // CommandBit of each command it goes with
};

const TextSwitch kTextSwitches[] = {
    {"log", &CommandRequest::logFile, "a file name", CommandBit(Command::Watch)},
    {"metrics", &CommandRequest::metricsFile, "a file name", CommandBit(Command::Watch)},
};

// A switch that turns something on for its command.
struct FlagSwitch {
    const char* name;  // without the leading '/'
    bool CommandRequest::*field;
    unsigned commands;  // CommandBit of each command it goes with
};

const FlagSwitch kFlagSwitches[] = {
    {"ids", &CommandRequest::listIds, CommandBit(Command::List)},
    {"eventlog", &CommandRequest::eventLog, CommandBit(Command::Watch)},
};

std::string Lowercase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The switch's name without its leading '/' or '-', lowercased; empty for an
// argument that is not a switch.
std::string SwitchName(const std::string& argument) {
    if (argument.size() < 2 || !IsSwitch(argument)) return std::string();
    return Lowercase(argument.substr(1));
}

// "a", "a and b", "a, b and c".
std::string JoinedList(const std::vector<std::string>& items, const char* conjunction) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? std::string(" ") + conjunction + " " : ", ";
        text += items[i];
    }
    return text;
}

std::string CommandUsage(const CommandRule& rule) {
    return "/" + std::string(rule.name) + (rule.takesPort ? " PORT" : "");
}

std::vector<std::string> CommandNames(unsigned commands) {
    std::vector<std::string> names;
    for (const CommandRule& rule : kCommandRules) {
        if ((commands & CommandBit(rule.command)) != 0) names.push_back("/" + std::string(rule.name));
    }
    return names;
}

// The rule of `rules` named `name`, or nullptr.
template <typename Rule, std::size_t Count>
const Rule* FindRule(const Rule (&rules)[Count], const std::string& name) {
    for (const Rule& rule : rules) {
        if (name == rule.name) return &rule;
    }
    return nullptr;
}

// The error for a switch given with a command it does not go with; empty
// when it fits.
std::string MisplacedSwitch(const char* name, unsigned commands, const CommandRule* command) {
    if (command != nullptr && (commands & CommandBit(command->command)) != 0) return std::string();
    return "/" + std::string(name) + " goes only with " + JoinedList(CommandNames(commands), "and") +
           ".";
}

// A whole number from min to max, digits only: a sign, a fraction or a unit
// is refused rather than read as something the caller did not mean.
std::optional<std::uint32_t> ParseWholeNumber(const std::string& text, std::uint32_t min,
                                              std::uint32_t max) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > max) return std::nullopt;
    }
    if (value < min) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

ParsedArguments BadArguments(std::string error) {
    ParsedArguments parsed;
    parsed.error = std::move(error);
    return parsed;
}

// The first command switch on the line, whatever else is wrong with it.
const CommandRule* FirstNamedCommand(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (const CommandRule* rule = FindRule(kCommandRules, SwitchName(argument))) return rule;
    }
    return nullptr;
}

}  // namespace

bool operator==(const CommandRequest& a, const CommandRequest& b) {
    return a.command == b.command && a.portName == b.portName && a.lowHoldMs == b.lowHoldMs &&
           a.waitReadySeconds == b.waitReadySeconds && a.timeoutSeconds == b.timeoutSeconds &&
           a.everySeconds == b.everySeconds && a.misses == b.misses && a.logFile == b.logFile &&
           a.metricsFile == b.metricsFile && a.eventLog == b.eventLog && a.listIds == b.listIds;
}

bool IsSwitch(const std::string& argument) {
    return !argument.empty() && (argument[0] == '/' || argument[0] == '-');
}

namespace {

// One switch of the line read into the request: "" when it was, else why not.
// *used says whether the value after it (at `value`, may be null) was taken.
struct SwitchReader {
    CommandRequest& request;
    const CommandRule*& command;

    std::string Read(const std::string& argument, const std::string* value, bool* used) const {
        const std::string name = SwitchName(argument);
        *used = false;
        if (const CommandRule* rule = FindRule(kCommandRules, name)) return ReadCommand(*rule, value, used);
        if (const NumberSwitch* number = FindRule(kNumberSwitches, name)) return ReadNumber(*number, value, used);
        if (const TextSwitch* text = FindRule(kTextSwitches, name)) return ReadText(*text, value, used);
        if (const FlagSwitch* flag = FindRule(kFlagSwitches, name)) {
            if (request.*(flag->field)) return "/" + name + " is given more than once.";
            request.*(flag->field) = true;
            return std::string();
        }
        if (!name.empty()) return "Unknown switch \"" + argument + "\".";
        return "Unexpected argument \"" + argument + "\".";
    }

    std::string ReadCommand(const CommandRule& rule, const std::string* value, bool* used) const {
        if (command != nullptr) return "Give only one of " + JoinedList(CommandNames(~0u), "and") + ".";
        command = &rule;
        if (!rule.takesPort) return std::string();
        const std::string name = rule.name;
        if (value == nullptr || value->empty()) return "/" + name + " needs a port name, e.g. /" + name + " COM5.";
        const ParsedPortSelector port = ParsePortSelector(*value);
        if (!port.selector) return port.error;
        request.portName = *value;
        *used = true;
        return std::string();
    }

    std::string ReadNumber(const NumberSwitch& number, const std::string* value, bool* used) const {
        std::optional<std::uint32_t>& field = request.*(number.field);
        const std::string name = number.name;
        const std::string range = std::string(number.unit) + " from " + std::to_string(number.min) + " to " +
                                  std::to_string(number.max);
        if (field) return "/" + name + " is given more than once.";
        if (value == nullptr) return "/" + name + " needs a number of " + range + ".";
        field = ParseWholeNumber(*value, number.min, number.max);
        if (!field) return "/" + name + " needs a whole number of " + range + ", not \"" + *value + "\".";
        *used = true;
        return std::string();
    }

    std::string ReadText(const TextSwitch& text, const std::string* value, bool* used) const {
        std::optional<std::string>& field = request.*(text.field);
        const std::string name = text.name;
        if (field) return "/" + name + " is given more than once.";
        if (value == nullptr || value->empty()) return "/" + name + " needs " + text.what + ".";
        field = *value;
        *used = true;
        return std::string();
    }
};

// A switch given with a command it does not go with: why, or "".
std::string MisplacedSwitchIn(const CommandRequest& request, const CommandRule* command) {
    for (const NumberSwitch& number : kNumberSwitches) {
        const std::string misplaced = MisplacedSwitch(number.name, number.commands, command);
        if ((request.*(number.field)) && !misplaced.empty()) return misplaced;
    }
    for (const TextSwitch& text : kTextSwitches) {
        const std::string misplaced = MisplacedSwitch(text.name, text.commands, command);
        if ((request.*(text.field)) && !misplaced.empty()) return misplaced;
    }
    for (const FlagSwitch& flag : kFlagSwitches) {
        const std::string misplaced = MisplacedSwitch(flag.name, flag.commands, command);
        if (request.*(flag.field) && !misplaced.empty()) return misplaced;
    }
    return std::string();
}

// In steps: help anywhere wins; each switch read in turn (with the value
// after it, when it is not a switch); the switches checked against the
// command; a command there at all.
ParsedArguments ParseRequest(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return BadArguments("No command given.");
    // Help wins over everything else on the line, so "/reset /?" explains
    // /reset instead of complaining about it.
    for (const std::string& argument : arguments) {
        if (SwitchName(argument) == "?")
            return ParsedArguments{CommandRequest{}, std::string(), Command::Help};
    }

    CommandRequest request;
    const CommandRule* command = nullptr;
    const SwitchReader reader{request, command};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string* value =
            i + 1 < arguments.size() && SwitchName(arguments[i + 1]).empty() ? &arguments[i + 1] : nullptr;
        bool used = false;
        const std::string error = reader.Read(arguments[i], value, &used);
        if (!error.empty()) return BadArguments(error);
        if (used) ++i;
    }
    const std::string misplaced = MisplacedSwitchIn(request, command);
    if (!misplaced.empty()) return BadArguments(misplaced);
    if (command == nullptr) {
        std::vector<std::string> usages;
        for (const CommandRule& rule : kCommandRules) usages.push_back(CommandUsage(rule));
        return BadArguments("Give " + JoinedList(usages, "or") + ".");
    }
    request.command = command->command;
    return ParsedArguments{request, std::string(), command->command};
}

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& arguments) {
    ParsedArguments parsed = ParseRequest(arguments);
    if (!parsed.request) {
        const CommandRule* named = FirstNamedCommand(arguments);
        if (named != nullptr) parsed.namedCommand = named->command;
    }
    return parsed;
}

std::vector<std::string> RequestArguments(const CommandRequest& request) {
    std::vector<std::string> arguments;
    for (const CommandRule& rule : kCommandRules) {
        if (rule.command != request.command) continue;
        arguments.push_back("/" + std::string(rule.name));
        if (rule.takesPort) arguments.push_back(request.portName);
    }
    if (arguments.empty()) return {"/?"};  // Command::Help
    for (const FlagSwitch& flag : kFlagSwitches) {
        if (request.*(flag.field)) arguments.push_back("/" + std::string(flag.name));
    }
    for (const NumberSwitch& number : kNumberSwitches) {
        const std::optional<std::uint32_t>& field = request.*(number.field);
        if (!field) continue;
        arguments.push_back("/" + std::string(number.name));
        arguments.push_back(std::to_string(*field));
    }
    for (const TextSwitch& text : kTextSwitches) {
        const std::optional<std::string>& field = request.*(text.field);
        if (!field) continue;
        arguments.push_back("/" + std::string(text.name));
        arguments.push_back(*field);
    }
    return arguments;
}

}  // namespace kelvrane
