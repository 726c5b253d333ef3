// What the command line is asked to do, read from its arguments (the program
// left out), and the same request written back as arguments. Free of
// windows.h: it is also built natively and tested there (native/).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvrane {

enum class Command { Help, List, Reset, Check, Watch, Stop, EventLogInstall, EventLogRemove };

struct CommandRequest {
    Command command = Command::Help;
    std::string portName;                          // for a command that names a port: COM5 or serial:TEXT (port_selector.h)
    std::optional<std::uint32_t> lowHoldMs;        // /low-ms
    std::optional<std::uint32_t> waitReadySeconds;  // /wait-ready
    std::optional<std::uint32_t> timeoutSeconds;    // /timeout (the check's wait for OK)
    std::optional<std::uint32_t> everySeconds;      // /every (the watch's period)
    std::optional<std::uint32_t> misses;            // /misses (in a row before a reset)
    std::optional<std::string> logFile;             // /log
    std::optional<std::string> metricsFile;         // /metrics (the watch's Prometheus file)
    bool eventLog = false;                          // /eventlog: the watch reports to the Windows Event Log
    bool listIds = false;                           // /ids: /list with each bridge's serial number, IDs and location
};

// The defaults and bounds of the check and the watch.
constexpr std::uint32_t kCheckDefaultTimeoutSeconds = 2;
constexpr std::uint32_t kCheckMaxTimeoutSeconds = 60;
constexpr std::uint32_t kWatchDefaultEverySeconds = 60;
constexpr std::uint32_t kWatchMaxEverySeconds = 86400;
constexpr std::uint32_t kWatchDefaultMisses = 3;
constexpr std::uint32_t kWatchMaxMisses = 100;
constexpr std::uint32_t kWatchDefaultWaitReadySeconds = 60;

bool operator==(const CommandRequest& a, const CommandRequest& b);
inline bool operator!=(const CommandRequest& a, const CommandRequest& b) { return !(a == b); }

struct ParsedArguments {
    std::optional<CommandRequest> request;
    std::string error;  // what is wrong, one sentence; set when request is empty
    // The first command the arguments named, also when they were refused: a
    // refused /check still answers as a monitoring plugin does.
    std::optional<Command> namedCommand;
};

// True when `argument` is a switch: it starts with '/' or '-'.
bool IsSwitch(const std::string& argument);

// Reads the arguments. Switches start with '/' or '-' and are not
// case-sensitive; "/?" anywhere asks for the usage and wins over the rest.
ParsedArguments ParseArguments(const std::vector<std::string>& arguments);

// The arguments that ask for `request`: ParseArguments of them gives it back.
std::vector<std::string> RequestArguments(const CommandRequest& request);

}  // namespace kelvrane
