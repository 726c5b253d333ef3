#include "watch_stop.h"

#include "port_selector.h"

#include "com_port.h"

#include <sddl.h>

#include <vector>

namespace kelvrane {

namespace {

// The port as every spelling of it names it, without '\', which separates
// the parts of an object's name.
std::string PortKey(const std::string& portArgument) {
    const ParsedPortSelector parsed = ParsePortSelector(portArgument);
    std::string key = parsed.selector ? PortSelectorKey(*parsed.selector) : portArgument;
    for (char& c : key) {
        if (c == '\\') c = '/';
    }
    return key;
}

// The user this process runs as, as SDDL writes a SID ("S-1-5-18"); empty
// when it cannot be read.
std::string ProcessUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::string sid;
    char* text = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

// Full access for SYSTEM, the administrators and this process's user; none
// for anyone else.
class OwnersOnly {
public:
    OwnersOnly() {
        const std::string user = ProcessUserSid();
        const std::string sddl =
            "D:P(A;;GA;;;SY)(A;;GA;;;BA)" + (user.empty() ? std::string() : "(A;;GA;;;" + user + ")");
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                 nullptr)) {
            descriptor_ = descriptor;
            attributes_.nLength = sizeof(attributes_);
            attributes_.lpSecurityDescriptor = descriptor_;
            attributes_.bInheritHandle = FALSE;
        }
    }
    ~OwnersOnly() {
        if (descriptor_ != nullptr) LocalFree(descriptor_);
    }
    OwnersOnly(const OwnersOnly&) = delete;
    OwnersOnly& operator=(const OwnersOnly&) = delete;

    // Null (the default security) when the descriptor could not be made.
    SECURITY_ATTRIBUTES* get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

VOID CALLBACK OnStopRequest(PVOID context, BOOLEAN /*timedOut*/) {
    static_cast<const EndRequestGuard*>(context)->Tell(EndRequest::StopCommand);
}

}  // namespace

std::string WatchStopEventName(const std::string& portArgument) {
    return "Global\\Kelvrane.Watch.Stop." + PortKey(portArgument);
}

std::string WatchRunningMutexName(const std::string& portArgument) {
    return "Global\\Kelvrane.Watch.Running." + PortKey(portArgument);
}

WatchStopListener::WatchStopListener(const std::string& portArgument, const EndRequestGuard& endRequests) {
    OwnersOnly security;
    running_ = CreateMutexA(security.get(), TRUE, WatchRunningMutexName(portArgument).c_str());
    if (running_ == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        const DWORD error = GetLastError();
        if (running_ != nullptr) CloseHandle(running_);
        running_ = nullptr;
        problem_ = error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED
                       ? "another watch of " + portArgument + " runs on this machine: /stop " + portArgument +
                             " tells that one, not this one"
                       : "/stop cannot reach this watch: " + WindowsErrorText(error);
        return;
    }
    event_ = CreateEventA(security.get(), TRUE, FALSE, WatchStopEventName(portArgument).c_str());
    if (event_ == nullptr) {
        problem_ = "/stop cannot reach this watch: " + WindowsErrorText(GetLastError());
        return;
    }
    // Left set by a /stop of a watch that has just ended and still held open by it.
    ResetEvent(event_);
    if (!RegisterWaitForSingleObject(&wait_, event_, OnStopRequest, const_cast<EndRequestGuard*>(&endRequests),
                                     INFINITE, WT_EXECUTEONLYONCE)) {
        wait_ = nullptr;
        problem_ = "/stop cannot reach this watch: " + WindowsErrorText(GetLastError());
    }
}

WatchStopListener::~WatchStopListener() {
    // Waits for a callback under way, so that none runs after the guard is gone.
    if (wait_ != nullptr) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
    if (event_ != nullptr) CloseHandle(event_);
    if (running_ != nullptr) {
        ReleaseMutex(running_);
        CloseHandle(running_);
    }
}

WatchStopResult StopWatch(const std::string& portArgument, DWORD waitMs) {
    WatchStopResult result;
    const auto failed = [&result](DWORD error) {
        result.error = error;
        result.outcome = error == ERROR_FILE_NOT_FOUND ? WatchStopOutcome::NotRunning
                         : error == ERROR_ACCESS_DENIED ? WatchStopOutcome::NotAllowed
                                                        : WatchStopOutcome::Failed;
        return result;
    };
    const HANDLE running =
        OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, WatchRunningMutexName(portArgument).c_str());
    if (running == nullptr) return failed(GetLastError());
    const HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, WatchStopEventName(portArgument).c_str());
    if (event == nullptr) {
        const DWORD error = GetLastError();
        CloseHandle(running);
        // The watch runs but does not listen (yet): no way to tell it.
        return failed(error == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_HANDLE : error);
    }
    const ULONGLONG toldAt = GetTickCount64();
    const bool told = SetEvent(event) != FALSE;
    const DWORD error = GetLastError();
    if (!told) {
        CloseHandle(event);
        CloseHandle(running);
        return failed(error);
    }
    const DWORD waited = WaitForSingleObject(running, waitMs);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        ReleaseMutex(running);
        result.outcome = WatchStopOutcome::Ended;
        result.endedAfterMs = static_cast<DWORD>(GetTickCount64() - toldAt);
    } else {
        result.outcome = WatchStopOutcome::StillRunning;
    }
    CloseHandle(event);
    CloseHandle(running);
    return result;
}

}  // namespace kelvrane
