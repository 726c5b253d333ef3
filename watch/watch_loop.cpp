#include "watch_loop.h"

#include "end_request_guard.h"
#include "modem_check.h"
#include "watch_log.h"

#include "port_argument.h"

#include "com_port.h"
#include "modem_ready.h"
#include "modem_reset.h"
#include "overlapped_wait.h"
#include "uart_registers.h"

#include <algorithm>

namespace kelvrane {

namespace {

std::uint64_t NowMs() {
    return MonotonicMicroseconds() / 1000u;
}

bool IsSet(HANDLE event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

void WriteLines(WatchLog& log, WatchPolicy& policy) {
    for (const std::string& line : policy.TakeLines()) log.Write(line);
}

// A run ended outright in the middle of a reset (say by Task Scheduler's
// "End") leaves GPIO 2 an output driven low: the modem stays held until
// someone writes the release, so the watch writes it first.
void ReleaseHeldPin(const std::string& portArgument, WatchLog& log) {
    const ResolvedPort resolved = ResolvePortArgument(portArgument);
    if (!resolved.ok()) return;
    const std::string& portName = resolved.portName;
    const PortOpenResult opened = OpenComPort(portName);
    if (!opened.ok()) return;  // the first check says what is wrong with the port
    const ComPortHandle port(opened.handle);
    const RegResult direction = ReadUartRegister(port.get(), kGpioDirectionRegister, kGpioBlock, false);
    bool high = true;
    if (!direction.ok() || (direction.value & kModemResetPinMask) == 0 ||
        !ReadModemResetPin(port.get(), false, &high) || high)
        return;
    const RegWrite& release = kModemResetSequence[kModemResetReleaseStep];
    const RegResult written =
        WriteUartRegister(port.get(), release.reg, release.value, release.block, false);
    log.Write(written.ok() ? portName + ": GPIO 2 was left held low (an output reading low, as a reset "
                                        "ended outright leaves it): released it"
                           : portName + ": GPIO 2 was left held low, and releasing it failed: " +
                                 DescribeRegFailure(true, release.reg, release.block, written));
}

// The reset as /reset makes it (RunModemReset, which releases the pin on
// every way out), then the wait on the port for the modem's OK.
ResetOutcome ResetAndWait(const WatchSettings& settings, const std::string& portName,
                          std::uint32_t waitSeconds, HANDLE stop, WatchLog& log) {
    const PortOpenResult opened = OpenComPort(portName);
    if (!opened.ok()) {
        log.Write(portName + ": the reset could not be made: " +
                  DescribePortOpenFailure(portName, opened));
        return ResetOutcome::ResetFailed;
    }
    const ComPortHandle port(opened.handle);
    const bool blockWrites = ProbeBlockWrites(port.get());
    ModemResetOptions options;
    options.lowHoldMs = settings.lowHoldMs;
    options.stop = stop;
    const ModemResetReport report = RunModemReset(port.get(), blockWrites, options);
    if (IsSet(stop)) {
        log.Write(portName + (report.stepsMade() == 0
                                  ? ": told to end before the reset began: nothing was written"
                                  : ": told to end during the reset: GPIO 2 released"));
        return ResetOutcome::ResetFailed;
    }
    if (!report.ok()) {
        log.Write(portName + ": the reset failed: " + std::to_string(report.failures()) + " of " +
                  std::to_string(report.stepsMade()) + " writes failed");
        return ResetOutcome::ResetFailed;
    }
    log.Write(portName + ": reset made (4 writes accepted, GPIO 2 released)");
    const ModemReadyResult ready =
        WaitForModemReady(port.get(), waitSeconds * 1000u, report.releaseSentUs, stop);
    if (ready.outcome == ModemReadyOutcome::Ready) {
        log.Write(portName + ": the modem answered OK " + SecondsWithMillis(ready.readyAfterUs) +
                  " s after GPIO 2 was released");
        return ResetOutcome::Back;
    }
    if (ready.outcome == ModemReadyOutcome::Stopped) {
        log.Write(portName + ": told to end while waiting for the modem after the reset");
    } else if (ready.outcome == ModemReadyOutcome::LineFailed) {
        log.Write(portName + ": waiting for the modem stopped: " + ready.failedStep +
                  " the line failed: " + WindowsErrorText(ready.error));
    }
    return ResetOutcome::NotBack;
}

}  // namespace

WatchEnd RunWatch(const WatchRun& run, const LineOutput& output) {
    const WatchSettings& settings = run.settings;
    WatchLog log(output, run.logFile);
    std::string error;
    if (!log.Prepare(&error)) {
        output.err(error);
        return WatchEnd::LogNotWritable;
    }
    // Told to end, a reset under way still releases the pin (RunModemReset)
    // and the port is wound down before the process goes.
    EndRequestGuard endRequests;
    const HANDLE stop = endRequests.StopEvent();
    WatchPolicy policy(settings, NowMs());
    WriteLines(log, policy);
    if (!log.file().empty()) log.Write("the log goes to " + log.file());
    ReleaseHeldPin(settings.port, log);

    std::uint64_t checks = 0;
    bool boundReached = false;
    while (!IsSet(stop)) {
        const std::uint64_t now = NowMs();
        const std::uint64_t due = std::min(policy.NextCheckMs(), policy.NextSummaryMs());
        if (due > now) {
            // Sleeps until there is something to do, or the end request.
            const DWORD waitMs = static_cast<DWORD>(std::min<std::uint64_t>(due - now, 0x7FFFFFFFu));
            WaitForSingleObject(stop, waitMs);
            continue;
        }
        policy.Summarise(now);
        WriteLines(log, policy);
        if (policy.NextCheckMs() > now) continue;
        const std::uint64_t startedMs = NowMs();
        // A serial:TEXT argument is resolved at every look: it follows the
        // bridge to another COM number.
        const CheckReport report = CheckModemAt(settings.port, settings.timeoutSeconds, stop);
        if (IsSet(stop)) break;
        const WatchAction action = policy.AfterCheck(report, startedMs, NowMs());
        WriteLines(log, policy);
        if (action == WatchAction::Reset) {
            const std::string port = report.where.empty() ? settings.port : report.where;
            const ResetOutcome outcome = ResetAndWait(settings, port, policy.PortWaitSeconds(), stop, log);
            if (IsSet(stop)) break;
            policy.AfterReset(outcome, NowMs());
            WriteLines(log, policy);
        }
        ++checks;
        if (run.afterCheck && !run.afterCheck(checks)) {
            boundReached = true;
            break;
        }
    }
    const EndRequest request = endRequests.Request();
    log.Write("stopped watching " + settings.port + ": " +
              (boundReached ? std::string("the run's bound of checks was reached")
                            : std::string("told to end (") + EndRequestText(request) + ")") +
              " after " + std::to_string(checks) + " checks");
    endRequests.Finish();
    return WatchEnd::Ended;
}

}  // namespace kelvrane
