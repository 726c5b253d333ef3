#include "modem_reset.h"

#include "overlapped_wait.h"

#include <algorithm>

namespace kelvrane {

std::size_t ModemResetReport::stepsMade() const {
    return static_cast<std::size_t>(std::count(made.begin(), made.end(), true));
}

bool ModemResetReport::ok() const {
    return stepsMade() == steps.size() && failures() == 0;
}

std::size_t ModemResetReport::failures() const {
    std::size_t count = 0;
    for (std::size_t step = 0; step < steps.size(); ++step) {
        if (made[step] && !steps[step].ok()) ++count;
    }
    return count;
}

namespace {

bool IsSet(HANDLE event) {
    return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Waits the low phase; a set stop event ends it at once.
void HoldLow(const ModemResetOptions& options, ModemResetReport* report) {
    if (options.lowHoldMs == 0) return;
    const DWORD holdMs = std::min<DWORD>(options.lowHoldMs, kModemResetMaxLowHoldMs);
    if (options.stop != nullptr) {
        report->holdCutShort = WaitForSingleObject(options.stop, holdMs) == WAIT_OBJECT_0;
    } else {
        Sleep(holdMs);
    }
}

RegResult WriteStep(HANDLE port, std::size_t step, bool blockWrites, DWORD timeoutMs) {
    const RegWrite& write = kModemResetSequence[step];
    return WriteUartRegister(port, write.reg, write.value, write.block, blockWrites, timeoutMs);
}

}  // namespace

ModemResetReport RunModemReset(HANDLE port, bool blockWrites,
                               const ModemResetOptions& options) {
    ModemResetReport report;
    // From the first write until the release has gone out the modem may be
    // held, so no way out may skip the release.
    bool releaseOwed = false;
    try {
        for (std::size_t step = 0; step < kModemResetSequence.size(); ++step) {
            if (step < kModemResetReleaseStep && IsSet(options.stop)) {
                if (!releaseOwed) break;  // nothing went out: nothing is owed
                step = kModemResetReleaseStep;
            }
            if (step == kModemResetReleaseStep) {
                if (report.made[kModemResetClearStep]) HoldLow(options, &report);
                report.releaseSentUs = MonotonicMicroseconds();
            }
            releaseOwed = true;
            report.steps[step] = WriteStep(port, step, blockWrites, options.requestTimeoutMs);
            report.made[step] = true;
            if (step == kModemResetReleaseStep) releaseOwed = false;
            if (options.onStep) options.onStep(step, kModemResetSequence[step], report);
        }
    } catch (...) {
        if (releaseOwed) {
            report.releaseSentUs = MonotonicMicroseconds();
            WriteStep(port, kModemResetReleaseStep, blockWrites, options.requestTimeoutMs);
        }
        throw;
    }
    return report;
}

RegResult ReadGpioState(HANDLE port, bool blockWrites, DWORD timeoutMs) {
    return ReadUartRegister(port, kGpioStateRegister, kGpioBlock, blockWrites, timeoutMs);
}

bool ReadModemResetPin(HANDLE port, bool blockWrites, bool* high, RegResult* read,
                       DWORD timeoutMs) {
    const RegResult result = ReadGpioState(port, blockWrites, timeoutMs);
    if (read != nullptr) {
        *read = result;
    }
    if (!result.ok()) {
        return false;
    }
    *high = GpioPinHigh(result.value, kModemResetPin);
    return true;
}

}  // namespace kelvrane
