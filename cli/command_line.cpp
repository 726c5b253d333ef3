#include "command_line.h"

#include "arguments.h"
#include "check_command.h"
#include "check_verdict.h"
#include "eventlog_command.h"
#include "help_command.h"
#include "list_command.h"
#include "process_output.h"
#include "reset_command.h"
#include "stop_command.h"
#include "watch_command.h"

namespace kelvrane {

namespace {

int RunCommand(const std::vector<std::string>& arguments, const LineOutput& output) {
    const ParsedArguments parsed = ParseArguments(arguments);
    if (!parsed.request && parsed.namedCommand == Command::Check) {
        // A monitoring system reads one status line and the plugin's codes.
        output.out(PluginBadArgumentsLine(parsed.error));
        WriteUsage(output.err);
        return kPluginUnknown;
    }
    if (!parsed.request) {
        output.err(parsed.error);
        WriteUsage(output.err);
        return kExitBadArguments;
    }
    switch (parsed.request->command) {
    case Command::Help:
        WriteUsage(output.out);
        return kExitOk;
    case Command::List:
        return ListPorts(*parsed.request, output);
    case Command::Reset:
        return ResetModem(*parsed.request, output);
    case Command::Check:
        return CheckModemCommand(*parsed.request, output);
    case Command::Watch:
        return WatchModem(*parsed.request, output);
    case Command::Stop:
        return StopWatchCommand(*parsed.request, output);
    case Command::EventLogInstall:
        return InstallEventSourceCommand(*parsed.request, output);
    case Command::EventLogRemove:
        return RemoveEventSourceCommand(*parsed.request, output);
    }
    return kExitBadArguments;
}

int ReportInternalError(const LineOutput& output, const char* what) noexcept {
    try {
        output.err(std::string("The command stopped on an unexpected internal error: ") + what);
    } catch (...) {
        // Standard error fails too: the exit code alone reports.
    }
    return kExitInternalError;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments, const LineOutput& output) {
    // Nothing escapes into the runtime's abort(), whose exit code 3 would
    // tell a script that the port cannot be opened.
    try {
        return RunCommand(arguments, output);
    } catch (const std::exception& error) {
        return ReportInternalError(output, error.what());
    } catch (...) {
        return ReportInternalError(output, "an exception of an unknown kind");
    }
}

int RunProcessCommandLine(const std::vector<std::string>& arguments) {
    ProcessOutput output;
    return RunProcessCommandLine(arguments, output);
}

int RunProcessCommandLine(const std::vector<std::string>& arguments, ProcessOutput& output) {
    const int exitCode = RunCommandLine(arguments, output.Writers());
    const ParsedArguments parsed = ParseArguments(arguments);
    // A check whose status line was lost decided nothing a monitor can read.
    if (parsed.namedCommand == Command::Check) return output.ExitCode(exitCode, kPluginUnknown);
    // A watch's standard output is a copy of its log for a person at a
    // prompt; given a file, the log is there.
    if (parsed.request && parsed.request->command == Command::Watch && parsed.request->logFile)
        return output.ExitCode(exitCode, kExitOk,
                               "; the watch's lines went to its log " + *parsed.request->logFile +
                                   " all the same");
    return output.ExitCode(exitCode);
}

}  // namespace kelvrane
