// How a start of the program is read: which part of the raw command line is
// the program itself, how the rest splits into arguments, and whether those
// arguments ask for the command line or for the dialog. Free of window code,
// so that every program built on the command line reads its start alike.
#pragma once

#include <string>
#include <vector>

#include "module_path.h"

namespace kelvrane {

// Splits a command line into the program name and its arguments. The program
// name ends at the first blank or, when it starts with a quote, at the next
// quote; the arguments are split by the platform's own rules
// (CommandLineToArgvW), so they come out as every other Windows program sees
// them. The program name is the first element; an empty or blank line gives
// none.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The arguments of `commandLine`, the raw line (GetCommandLineA) that the
// program at `modulePath` (GetModuleFileNameA) was started with. The
// program's own path is never an argument, quoted or not: some services and
// Run entries hand over "C:\Program Files\...\Kelvrane.exe /list" without
// quotes, which a plain split would cut at the first blank. Unquoted, the
// program is the longest part of the line, ending at a blank, whose full path
// (GetFullPathName, so relative to the current folder, with either slash)
// is `modulePath`, with or without its extension.
std::vector<std::string> ArgumentsAfterProgram(const std::string& commandLine,
                                               const std::string& modulePath);

// True when `argument` is a switch: it starts with '/' or '-'.
bool IsSwitch(const std::string& argument);

struct StartChoice {
    // Only a switch as the first argument selects the command line; a file
    // dropped on the program or a stray word from a shortcut starts the
    // dialog, exactly as a bare start does.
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
