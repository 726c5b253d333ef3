#include "watch_loop.h"

#include "end_request_guard.h"
#include "held_pin.h"
#include "modem_check.h"
#include "modem_wait.h"
#include "watch_log.h"
#include "watch_stop.h"

#include "port_argument.h"

#include "com_port.h"
#include "modem_reset.h"
#include "overlapped_wait.h"
#include "pin_release.h"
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

void WriteEvents(WatchLog& log, WatchPolicy& policy) {
    for (const WatchEvent& event : policy.TakeEvents()) log.Write(event);
}

struct ResetResult {
    ResetOutcome outcome = ResetOutcome::ResetFailed;
    bool pinLeftLow = false;  // GPIO 2 did not read high when the reset was over
};

// The reset as /reset makes it (RunModemReset, which releases the pin on
// every way out), then the wait on the port for the modem's OK.
ResetResult ResetAndWait(const WatchSettings& settings, const std::string& portName,
                         std::uint32_t waitSeconds, HANDLE stop, WatchLog& log) {
    ResetResult result;
    const PortOpenResult opened = OpenComPort(portName);
    if (!opened.ok()) {
        log.Write({WatchEventKind::ResetFailed,
                   portName + ": the reset could not be made: " + DescribePortOpenFailure(portName, opened)});
        return result;
    }
    const ComPortHandle port(opened.handle);
    const bool blockWrites = ProbeBlockWrites(port.get());
    ModemResetOptions options;
    options.lowHoldMs = settings.lowHoldMs;
    options.stop = stop;
    const ModemResetReport report = RunModemReset(port.get(), blockWrites, options);
    if (report.stepsMade() == 0) {
        log.Write({WatchEventKind::ResetFailed, portName + ": told to end before the reset began: nothing was written"});
        return result;
    }
    const bool ending = IsSet(stop);
    if (ending || !report.ok()) {
        const std::string what = ending ? "told to end during the reset"
                                        : "the reset failed (" + std::to_string(report.failures()) + " of " +
                                              std::to_string(report.stepsMade()) + " writes failed)";
        result.pinLeftLow = !MakeSureReleased(port.get(), blockWrites, portName, what, ending, log);
        result.outcome = result.pinLeftLow ? ResetOutcome::PinHeldLow : ResetOutcome::ResetFailed;
        return result;
    }
    // Accepted writes are not yet a released pin: the read-back says so.
    const PinReleaseReport level = ReleaseModemResetPin(port.get(), blockWrites);
    if (!level.released()) {
        log.Write({WatchEventKind::PinHeldLow, portName + ": the reset's 4 writes were accepted, but " +
                                                   PinReleaseText(level) + ": the modem is held in reset"});
        result.pinLeftLow = true;
        result.outcome = ResetOutcome::PinHeldLow;
        return result;
    }
    log.Write({WatchEventKind::ResetMade,
               portName + ": reset made (4 writes accepted, " + PinReleaseText(level) + ")"});
    result.outcome = WaitForModemAndLog(port.get(), portName, waitSeconds, report.releaseSentUs, stop, log);
    return result;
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
    WatchOutlets outlets(run.outlets, settings, log);
    if (!outlets.Prepare(&error)) {
        output.err(error);
        return WatchEnd::LogNotWritable;
    }
    // Told to end, a reset under way still releases the pin (RunModemReset)
    // and the port is wound down before the process goes.
    EndRequestGuard endRequests;
    const HANDLE stop = endRequests.StopEvent();
    // Kelvrane /stop PORT ends the watch as Ctrl+C does.
    const WatchStopListener stopListener(settings.port, endRequests);
    WatchPolicy policy(settings, NowMs());
    WriteEvents(log, policy);
    if (!log.file().empty()) log.Write({WatchEventKind::Started, "the log goes to " + log.file()});
    if (!stopListener.problem().empty()) log.Write({WatchEventKind::Started, stopListener.problem()});
    outlets.SayWhatIsMissing();

    bool pinLeftLow = false;
    // A pin found held low is released and waited for as after a reset.
    const auto releaseIfHeld = [&](const std::string& portArgument) {
        const HeldPinRelease release = ReleaseHeldPin(portArgument, policy.PortWaitSeconds(), stop, log);
        pinLeftLow = release.held == HeldPin::StillLow;
        if (release.held != HeldPin::Released) return false;
        policy.PinReleased();
        policy.AfterReset(release.outcome, NowMs());
        WriteEvents(log, policy);
        return true;
    };
    // serial:TEXT follows the bridge its first resolution found, its make
    // too: a bridge of another make with the serial number is not this one.
    std::string portArgument = settings.port;
    const auto followOnly = [&](const std::string& exactArgument) {
        if (exactArgument.empty() || portArgument != settings.port) return;
        const ParsedPortSelector named = ParsePortSelector(settings.port);
        if (named.selector && !named.selector->vendorId.empty()) return;  // named exactly already
        portArgument = exactArgument;
        log.Write({WatchEventKind::Started, settings.port + " is the bridge " + exactArgument +
                                                ": watching follows only this bridge"});
    };
    followOnly(ResolvePortArgument(settings.port).exactArgument);
    releaseIfHeld(portArgument);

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
        WriteEvents(log, policy);
        if (policy.NextCheckMs() > now) continue;
        const std::uint64_t startedMs = NowMs();
        // A serial:TEXT argument is resolved at every look: it follows the
        // bridge to another COM number.
        const CheckReport report = CheckModemAt(portArgument, settings.timeoutSeconds, stop);
        const std::string port = report.where.empty() ? settings.port : report.where;
        if (IsSet(stop)) {
            // Told to end just as the check found GPIO 2 held low: released
            // all the same, or the stop line says it is left low.
            if (report.outcome == CheckOutcome::HeldInReset) releaseIfHeld(port);
            break;
        }
        followOnly(report.exactArgument);
        ++checks;
        outlets.Checked(report, startedMs, NowMs());
        // A check that got as far as AT read GPIO 2 high.
        if (report.timed) pinLeftLow = false;
        if (report.outcome == CheckOutcome::HeldInReset && releaseIfHeld(port)) {
            if (IsSet(stop)) break;
        } else {
            const WatchAction action = policy.AfterCheck(report, startedMs, NowMs());
            WriteEvents(log, policy);
            if (action == WatchAction::Reset) {
                const ResetResult reset = ResetAndWait(settings, port, policy.PortWaitSeconds(), stop, log);
                pinLeftLow = reset.pinLeftLow;
                outlets.ResetMade(reset.outcome);
                if (IsSet(stop)) break;
                policy.AfterReset(reset.outcome, NowMs());
                WriteEvents(log, policy);
            }
        }
        outlets.Publish(policy, pinLeftLow);
        if (run.afterCheck && !run.afterCheck(checks)) {
            boundReached = true;
            break;
        }
    }
    outlets.Publish(policy, pinLeftLow);
    const EndRequest request = endRequests.Request();
    std::string why = "told to end (" + std::string(EndRequestText(request)) + ")";
    if (request == EndRequest::StopCommand) why = "told to end by /stop";
    if (boundReached) why = "the run's bound of checks was reached";
    log.Write({WatchEventKind::Stopped,
               "watching " + settings.port + " ended: " + why +
                   " after " + std::to_string(checks) + (checks == 1 ? " check" : " checks") +
                   (pinLeftLow ? "; GPIO 2 is left low: the modem is held in reset" : "")});
    if (log.linesNotInFile() > 0)
        output.err(std::to_string(log.linesNotInFile()) + " lines never reached the log " + log.file() +
                   ": it could not be written to the end");
    endRequests.Finish();
    return pinLeftLow ? WatchEnd::PinLeftLow : WatchEnd::Ended;
}

}  // namespace kelvrane
