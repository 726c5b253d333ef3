#include "modem_wait.h"

#include "check_verdict.h"

#include "com_port.h"
#include "modem_ready.h"

namespace kelvrane {

ResetOutcome WaitForModemAndLog(HANDLE port, const std::string& portName, std::uint32_t waitSeconds,
                                unsigned long long releasedUs, HANDLE stop, WatchLog& log) {
    const ModemReadyResult ready = WaitForModemReady(port, waitSeconds * 1000u, releasedUs, stop);
    if (ready.outcome == ModemReadyOutcome::Ready) {
        log.Write({WatchEventKind::Answered, portName + ": the modem answered OK " +
                                                 SecondsWithMillis(ready.readyAfterUs) +
                                                 " s after GPIO 2 was released"});
        return ResetOutcome::Back;
    }
    if (ready.outcome == ModemReadyOutcome::Stopped) {
        log.Write({WatchEventKind::ResetFailed, portName + ": told to end while waiting for the modem"});
    } else if (ready.outcome == ModemReadyOutcome::LineFailed) {
        log.Write({WatchEventKind::ResetFailed, portName + ": waiting for the modem stopped: " +
                                                    ready.failedStep + " the line failed: " +
                                                    WindowsErrorText(ready.error)});
    }
    return ResetOutcome::NotBack;
}

}  // namespace kelvrane
