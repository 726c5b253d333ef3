#include "eventlog_command.h"

#include "command_line.h"
#include "com_port.h"
#include "event_log_ids.h"
#include "event_log_source.h"
#include "module_path.h"
#include "narrow_text.h"

namespace kelvrane {

namespace {

std::string KeyName() {
    return "HKLM\\" + NarrowText(kEventSourceKeyPath);
}

// `what`: "register the event source Kelvrane"; `command`: the switch to run again.
int Refused(const std::string& what, const char* command, const EventSourceChange& change,
            const LineOutput& output) {
    if (change.outcome == EventSourceOutcome::NeedsAdministrator) {
        output.err("Cannot " + what + ": it needs an administrator (" + WindowsErrorText(change.error) +
                   "). Run Kelvrane.com " + command + " from a command prompt started with \"Run as administrator\".");
    } else {
        output.err("Cannot " + what + ": " + WindowsErrorText(change.error));
    }
    return kExitEventSourceRefused;
}

}  // namespace

int InstallEventSourceCommand(const CommandRequest&, const LineOutput& output) {
    std::vector<wchar_t> program = ModulePathWide();
    if (program.empty()) {
        output.err("Cannot register the event source: the program's own path cannot be read.");
        return kExitEventSourceRefused;
    }
    const EventSourceChange change = InstallEventSource(program);
    if (change.outcome != EventSourceOutcome::Done)
        return Refused(std::string("register the event source ") + kEventLogSource, "/eventlog-install", change,
                       output);
    program.push_back(L'\0');
    output.out(std::string("Registered the event source ") + kEventLogSource + " in the Application log (" +
               KeyName() + "): Event Viewer reads its sentences from " + NarrowText(program.data()) +
               "; keep the program there, or run /eventlog-install again after moving it.");
    return kExitOk;
}

int RemoveEventSourceCommand(const CommandRequest&, const LineOutput& output) {
    const EventSourceChange change = RemoveEventSource();
    if (change.outcome == EventSourceOutcome::NothingToDo) {
        output.out(std::string("The event source ") + kEventLogSource + " was not registered: nothing to remove.");
        return kExitOk;
    }
    if (change.outcome != EventSourceOutcome::Done)
        return Refused(std::string("remove the event source ") + kEventLogSource, "/eventlog-remove", change,
                       output);
    output.out(std::string("Removed the event source ") + kEventLogSource + " (" + KeyName() +
               "); the events already logged stay in the Application log.");
    return kExitOk;
}

}  // namespace kelvrane
