#include "event_log_source.h"

#include "setup_handles.h"

namespace kelvrane {

const wchar_t kEventSourceKeyPath[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Kelvrane";

namespace {

EventSourceChange Refused(LONG status) {
    EventSourceChange change;
    change.error = static_cast<DWORD>(status);
    change.outcome = status == ERROR_ACCESS_DENIED || status == ERROR_PRIVILEGE_NOT_HELD
                         ? EventSourceOutcome::NeedsAdministrator
                         : EventSourceOutcome::Failed;
    return change;
}

}  // namespace

EventSourceChange InstallEventSource(const std::vector<wchar_t>& messageFile) {
    RegistryKey key;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, key.receive(), nullptr);
    if (status != ERROR_SUCCESS) return Refused(status);
    std::vector<wchar_t> path = messageFile;
    path.push_back(L'\0');
    status = RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(path.data()),
                            static_cast<DWORD>(path.size() * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return Refused(status);
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    status = RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                            sizeof types);
    if (status != ERROR_SUCCESS) return Refused(status);
    return EventSourceChange{EventSourceOutcome::Done, ERROR_SUCCESS};
}

EventSourceChange RemoveEventSource() {
    const LONG status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kEventSourceKeyPath);
    if (status == ERROR_FILE_NOT_FOUND) return EventSourceChange{EventSourceOutcome::NothingToDo, ERROR_SUCCESS};
    if (status != ERROR_SUCCESS) return Refused(status);
    return EventSourceChange{EventSourceOutcome::Done, ERROR_SUCCESS};
}

bool EventSourceRegistered() {
    RegistryKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKeyPath, 0, KEY_QUERY_VALUE, key.receive()) ==
           ERROR_SUCCESS;
}

}  // namespace kelvrane
