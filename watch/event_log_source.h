// The watch's event source under the Application log: the one registry key
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Kelvrane, whose
// EventMessageFile names the program that carries the message table (so
// Event Viewer shows the full sentences) and whose TypesSupported says
// information, warning and error. Written by /eventlog-install, deleted by
// /eventlog-remove, only read by the watch.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kelvrane {

// The key's path below HKEY_LOCAL_MACHINE.
extern const wchar_t kEventSourceKeyPath[];

enum class EventSourceOutcome {
    Done,              // made, or deleted
    NothingToDo,       // removing a source that was not registered
    NeedsAdministrator,// the system refused: writing under HKLM needs an administrator
    Failed,            // another error (in `error`)
};

struct EventSourceChange {
    EventSourceOutcome outcome = EventSourceOutcome::Failed;
    DWORD error = ERROR_SUCCESS;
};

// Makes the key with EventMessageFile = `messageFile` (REG_EXPAND_SZ) and
// TypesSupported = 7, replacing what an earlier install wrote there.
EventSourceChange InstallEventSource(const std::vector<wchar_t>& messageFile);
// Deletes the key (it has no subkeys).
EventSourceChange RemoveEventSource();

// True when the key exists and can be read.
bool EventSourceRegistered();

}  // namespace kelvrane
