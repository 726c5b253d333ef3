// /stop PORT and the watch of PORT that hears it: a named event the watch
// waits on, set by /stop, and a named mutex the watch owns while it runs, by
// which /stop sees that the watch has ended. The names live in the machine's
// Global\ namespace, so that /stop typed in an administrator's session
// reaches a watch that Task Scheduler runs as SYSTEM in session 0, and are
// built from the port as the argument names it, so a watch hears only a
// /stop of its own port. Only SYSTEM, the administrators and the user who
// runs the watch may set its event.
#pragma once

#include <windows.h>

#include <string>

#include "end_request_guard.h"

namespace kelvrane {

// "Global\Kelvrane.Watch.Stop.COM5" and "Global\Kelvrane.Watch.Running.COM5"
// for COM5, com5 or \\.\COM5; serial:TEXT upper-cased likewise.
std::string WatchStopEventName(const std::string& portArgument);
std::string WatchRunningMutexName(const std::string& portArgument);

// While one lives, a /stop of `portArgument` tells `endRequests`
// EndRequest::StopCommand. Made after the guard, ended before it.
class WatchStopListener {
public:
    WatchStopListener(const std::string& portArgument, const EndRequestGuard& endRequests);
    ~WatchStopListener();
    WatchStopListener(const WatchStopListener&) = delete;
    WatchStopListener& operator=(const WatchStopListener&) = delete;

    // Empty when /stop reaches this watch; else why not, one sentence (say,
    // another watch of the port runs already).
    const std::string& problem() const { return problem_; }

private:
    HANDLE event_ = nullptr;
    HANDLE running_ = nullptr;  // owned by the thread that made it
    HANDLE wait_ = nullptr;     // the registered wait on event_
    std::string problem_;
};

enum class WatchStopOutcome {
    Ended,         // a watch was running, was told, and has ended
    NotRunning,    // no watch of the port runs on this machine
    NotAllowed,    // one runs, but this user may not tell it to end
    StillRunning,  // told, but it had not ended within the wait
    Failed,        // telling it failed (error holds why)
};

struct WatchStopResult {
    WatchStopOutcome outcome = WatchStopOutcome::Failed;
    DWORD error = ERROR_SUCCESS;
    DWORD endedAfterMs = 0;  // Ended: from the request to the watch's end
};

// Tells the watch of `portArgument` to end and waits at most waitMs for it.
WatchStopResult StopWatch(const std::string& portArgument, DWORD waitMs);

}  // namespace kelvrane
