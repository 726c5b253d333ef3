// How a start of the program is read: which part of the raw command line is
// the program, the arguments after it, and whether they ask for the command
// line or the dialog (README, "Decisions worth knowing").
#pragma once

#include <string>
#include <vector>

#include "arguments.h"
#include "module_path.h"

namespace kelvrane {

// The program name and the arguments of a command line, split as
// CommandLineToArgvW does; an empty or blank line gives none.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The arguments of `commandLine` (GetCommandLineA) of the program at
// `modulePath`, whose own path, quoted or not, is never one of them.
std::vector<std::string> ArgumentsAfterProgram(const std::string& commandLine,
                                               const std::string& modulePath);

struct StartChoice {
    // Only a switch as the first argument selects the command line.
    bool runCommandLine = false;
    std::vector<std::string> arguments;  // the program left out
};

// The choice for a start with this raw command line of the program at
// `modulePath`.
StartChoice ChooseStart(const std::string& commandLine, const std::string& modulePath);

// This process's arguments (ArgumentsAfterProgram of its own command line).
std::vector<std::string> ProcessArguments();

// The choice for this process's own start.
StartChoice ChooseProcessStart();

}  // namespace kelvrane
