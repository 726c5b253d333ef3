// What the command line is asked to do, read from its arguments (the program
// left out), and the same request written back as arguments. Free of
// windows.h: it is also built natively and tested there (native/).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvrane {

enum class Command { Help, List, Reset };

struct CommandRequest {
    Command command = Command::Help;
    std::string portName;                          // for a command that names a port: COM5 or serial:TEXT (port_spec.h)
    std::optional<std::uint32_t> lowHoldMs;        // /low-ms
    std::optional<std::uint32_t> waitReadySeconds;  // /wait-ready
    bool listIds = false;                           // /ids: /list with each bridge's serial number, IDs and location
};

bool operator==(const CommandRequest& a, const CommandRequest& b);
inline bool operator!=(const CommandRequest& a, const CommandRequest& b) { return !(a == b); }

struct ParsedArguments {
    std::optional<CommandRequest> request;
    std::string error;  // what is wrong, one sentence; set when request is empty
};

// True when `argument` is a switch: it starts with '/' or '-'.
bool IsSwitch(const std::string& argument);

// Reads the arguments. Switches start with '/' or '-' and are not
// case-sensitive; "/?" anywhere asks for the usage and wins over the rest.
ParsedArguments ParseArguments(const std::vector<std::string>& arguments);

// The arguments that ask for `request`: ParseArguments of them gives it back.
std::vector<std::string> RequestArguments(const CommandRequest& request);

}  // namespace kelvrane
