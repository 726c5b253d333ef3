// Unattended use from a script or a scheduled task: listing the serial ports
// and resetting a modem without the dialog, on the same port and register code
// the dialog uses, with one line of output per step and an exit code per kind
// of failure. Free of window code.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "line_output.h"
#include "start_arguments.h"

namespace kelvrane {

// The process exit codes of the command line.
enum CommandLineExitCode : int {
    kExitOk = 0,
    kExitBadArguments = 2,      // usage goes to standard error
    kExitPortFailed = 3,        // the port cannot be opened or configured
    kExitRegisterFailed = 4,    // a register request was refused or timed out
    kExitResetPinLow = 5,       // every write was accepted, yet GPIO 2 reads back low
    kExitDiscoveryFailed = 6,   // listing the serial ports failed part way
    kExitInterrupted = 7,       // a /reset was told to end and finished early
    kExitOutputLost = 8,        // a result line could not be written
    kExitInternalError = 9,     // an unexpected error stopped the command
    kExitModemNotReady = 10,    // /wait-ready: no OK from the modem in time (or the line failed)
    kExitModemError = 11,       // /wait-ready: the modem answered only ERROR
    kExitPinLeftLow = 12,       // a release failed and GPIO 2 still reads low (or unread): the modem is held
    kExitNoWatch = 13,          // /stop: no watch of the port runs on this machine
    kExitWatchNotStopped = 14,  // /stop: a watch runs but could not be told, or did not end in time
    kExitEventSourceRefused = 15,  // /eventlog-install or -remove: the registry refused (an administrator is needed)
};

// Runs the command given by `arguments` (the program name left out) and
// returns its exit code. Empty arguments are a usage error: which starts run
// the command line at all is ChooseStart's business (start_arguments.h). An
// exception that escapes the command is named on `output.err` and gives
// kExitInternalError.
int RunCommandLine(const std::vector<std::string>& arguments, const LineOutput& output);

// Runs the command line for the whole process, writing to the standard
// handles the process was given (a file, a pipe, a terminal) or, where one is
// missing, to the console of the process that started it. A program started
// with neither writes nowhere, and only its exit code reports; it never opens
// a console window of its own.
int RunProcessCommandLine(const std::vector<std::string>& arguments);

class ProcessOutput;
// The same on an output already made (Kelvrane.com's, which may start the
// dialog program instead). Both programs end here, so a lost result line
// means the same in each: kExitOutputLost after a success; UNKNOWN for
// /check, whose status line a monitoring system did not get; nothing for a
// /watch with a /log file, whose lines are all in that file.
int RunProcessCommandLine(const std::vector<std::string>& arguments, ProcessOutput& output);

}  // namespace kelvrane
