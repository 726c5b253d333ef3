#include "stop_command.h"

#include "watch_stop.h"

#include "check_verdict.h"
#include "com_port.h"

namespace kelvrane {

int StopWatchCommand(const CommandRequest& request, const LineOutput& output) {
    const std::string& port = request.portName;
    const WatchStopResult result = StopWatch(port, kStopWaitMs);
    switch (result.outcome) {
    case WatchStopOutcome::Ended:
        output.out(port + ": the watch was told to end and ended after " +
                   SecondsWithMillis(static_cast<std::uint64_t>(result.endedAfterMs) * 1000u) + " s");
        return kExitOk;
    case WatchStopOutcome::NotRunning:
        output.out(port + ": no watch of this port runs on this machine: nothing to stop");
        return kExitNoWatch;
    case WatchStopOutcome::NotAllowed:
        output.err(port + ": a watch of this port runs, but this user may not tell it to end: run /stop "
                          "as an administrator or as the user the watch runs as");
        return kExitWatchNotStopped;
    case WatchStopOutcome::StillRunning:
        output.err(port + ": the watch was told to end but had not ended after " +
                   std::to_string(kStopWaitMs / 1000u) + " s");
        return kExitWatchNotStopped;
    case WatchStopOutcome::Failed:
        break;
    }
    output.err(port + ": the watch could not be told to end: " + WindowsErrorText(result.error));
    return kExitWatchNotStopped;
}

}  // namespace kelvrane
