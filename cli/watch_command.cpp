#include "watch_command.h"

namespace kelvrane {

WatchRun WatchRunFor(const CommandRequest& request) {
    WatchRun run;
    run.settings.port = request.portName;
    run.settings.everyMs = request.everySeconds.value_or(kWatchDefaultEverySeconds) * 1000u;
    run.settings.misses = request.misses.value_or(kWatchDefaultMisses);
    run.settings.waitReadySeconds = request.waitReadySeconds.value_or(kWatchDefaultWaitReadySeconds);
    run.settings.lowHoldMs = request.lowHoldMs.value_or(0);
    run.settings.timeoutSeconds = request.timeoutSeconds.value_or(kCheckDefaultTimeoutSeconds);
    run.logFile = request.logFile.value_or(std::string());
    run.outlets.eventLog = request.eventLog;
    run.outlets.metricsFile = request.metricsFile.value_or(std::string());
    return run;
}

int WatchModem(const CommandRequest& request, const LineOutput& output) {
    switch (RunWatch(WatchRunFor(request), output)) {
    case WatchEnd::Ended: return kExitOk;
    case WatchEnd::PinLeftLow: return kExitPinLeftLow;
    case WatchEnd::LogNotWritable: break;
    }
    return kExitOutputLost;
}

}  // namespace kelvrane
