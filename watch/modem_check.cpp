#include "modem_check.h"

#include "port_argument.h"

#include "com_port.h"
#include "modem_ready.h"
#include "modem_reset.h"
#include "overlapped_wait.h"

namespace kelvrane {

namespace {

CheckReport Report(CheckOutcome outcome, std::string text) {
    CheckReport report;
    report.outcome = outcome;
    report.text = std::move(text);
    return report;
}

const std::string kAt = kModemReadyCommand;

void Enter(CheckProgress* progress, CheckStep step) {
    if (progress != nullptr) progress->step = step;
}

// Says the port's wind-down on the way out.
struct ClosingStep {
    CheckProgress* progress;
    ~ClosingStep() { Enter(progress, CheckStep::Closing); }
};

}  // namespace

const char* CheckStepText(CheckStep step) {
    switch (step) {
    case CheckStep::FindingPort: return "looking for the port";
    case CheckStep::Opening: return "opening the port";
    case CheckStep::ReadingPin: return "reading GPIO 2";
    case CheckStep::WaitingForOk: return "waiting for OK";
    case CheckStep::Closing: return "closing the port";
    case CheckStep::Done: return "done";
    }
    return "checking";
}

bool PortOpenMeansInUse(PortOpenStep step, DWORD error) {
    // Windows refuses the exclusive open itself; Wine hands out a handle whose
    // first request, the line settings, is refused instead (README).
    const bool refused = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    return refused && (step == PortOpenStep::Open || step == PortOpenStep::LineSettings);
}

bool PortOpenMeansAbsent(PortOpenStep step, DWORD error) {
    return step == PortOpenStep::Open &&
           (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_DEV_NOT_EXIST || error == ERROR_BAD_UNIT);
}

CheckReport CheckModem(const std::string& portName, std::uint32_t timeoutSeconds, HANDLE stop,
                       CheckProgress* progress) {
    Enter(progress, CheckStep::Opening);
    const PortOpenResult opened = OpenComPort(portName);
    if (!opened.ok()) {
        if (PortOpenMeansInUse(opened.failedStep, opened.error))
            return Report(CheckOutcome::InUse, "is in use by another program");
        if (PortOpenMeansAbsent(opened.failedStep, opened.error))
            return Report(CheckOutcome::Absent, "is not there: " + WindowsErrorText(opened.error));
        return Report(CheckOutcome::Undecided,
                      "could not be opened: " + DescribePortOpenFailure(portName, opened));
    }
    const ComPortHandle port(opened.handle);  // winds the port down on every way out
    const ClosingStep closing{progress};      // destroyed before port: said before the wind-down
    Enter(progress, CheckStep::ReadingPin);
    bool high = false;
    RegResult read;
    // Register 31 goes out as a block request whatever the chip: no probe needed.
    if (!ReadModemResetPin(port.get(), false, &high, &read)) {
        return Report(CheckOutcome::Undecided,
                      "could not be checked: " +
                          DescribeRegFailure(false, kGpioStateRegister, kGpioBlock, read));
    }
    if (!high) return Report(CheckOutcome::HeldInReset, "has GPIO 2 low: the modem is held in reset");

    Enter(progress, CheckStep::WaitingForOk);
    std::uint64_t startUs = MonotonicMicroseconds();
    DWORD waitMs = timeoutSeconds * 1000u;
    if (progress != nullptr && progress->okDeadlineUs != 0) {
        // Bounded as a whole: the times count from the check's start, and
        // the wait ends timeoutSeconds after it.
        const std::uint64_t nowUs = startUs;
        startUs = progress->okDeadlineUs - static_cast<std::uint64_t>(timeoutSeconds) * 1000000u;
        waitMs = nowUs >= progress->okDeadlineUs
                     ? 0
                     : static_cast<DWORD>((progress->okDeadlineUs - nowUs) / 1000u);
    }
    const ModemReadyResult result = WaitForModemReady(port.get(), waitMs, startUs, stop);
    const std::string within = " within " + std::to_string(timeoutSeconds) + " s";
    CheckReport report;
    report.timed = true;
    report.elapsedUs = MonotonicMicroseconds() - startUs;
    switch (result.outcome) {
    case ModemReadyOutcome::Ready:
        report.outcome = CheckOutcome::Ok;
        report.elapsedUs = result.readyAfterUs;
        report.text = "answered " + kAt + " in " + SecondsWithMillis(result.readyAfterUs) + " s";
        return report;
    case ModemReadyOutcome::OnlyError:
        report.outcome = CheckOutcome::OnlyError;
        report.text = "answered " + kAt + " only with ERROR" + within;
        return report;
    case ModemReadyOutcome::NoAnswer:
        report.outcome = CheckOutcome::NoAnswer;
        report.text = "did not answer " + kAt + within;
        return report;
    case ModemReadyOutcome::Stopped:
        report.outcome = CheckOutcome::Undecided;
        report.text = "was not checked to the end: told to end";
        return report;
    case ModemReadyOutcome::LineFailed:
        break;
    }
    report.outcome = CheckOutcome::Undecided;
    report.text = std::string("could not be checked: ") + result.failedStep + " the line failed: " +
                  WindowsErrorText(result.error);
    return report;
}

CheckReport CheckModemAt(const std::string& portArgument, std::uint32_t timeoutSeconds, HANDLE stop,
                         CheckProgress* progress) {
    Enter(progress, CheckStep::FindingPort);
    const ResolvedPort resolved = ResolvePortArgument(portArgument);
    if (!resolved.ok()) {
        // A bridge of another make with the serial number is not this one:
        // as if this one were not there.
        const bool otherMake = resolved.failure == PortArgumentFailure::OtherMake;
        const bool noSuchBridge = resolved.failure == PortArgumentFailure::NoSuchBridge || otherMake;
        CheckReport report = Report(noSuchBridge ? CheckOutcome::Absent : CheckOutcome::Undecided,
                                    "is not " + std::string(noSuchBridge ? "there" : "known") + ": " +
                                        resolved.reason);
        report.otherMake = otherMake;
        return report;
    }
    CheckReport report = CheckModem(resolved.portName, timeoutSeconds, stop, progress);
    if (resolved.portName != portArgument) report.where = resolved.portName;
    report.exactArgument = resolved.exactArgument;
    return report;
}

}  // namespace kelvrane
