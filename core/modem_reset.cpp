#include "modem_reset.h"

#include "overlapped_wait.h"

#include <algorithm>

namespace kelvrane {

bool ModemResetReport::ok() const {
    return failures() == 0;
}

std::size_t ModemResetReport::failures() const {
    return static_cast<std::size_t>(std::count_if(
        steps.begin(), steps.end(), [](const RegResult& step) { return !step.ok(); }));
}

ModemResetReport RunModemReset(HANDLE port, bool blockWrites,
                               const ModemResetOptions& options) {
    ModemResetReport report;
    for (std::size_t step = 0; step < kModemResetSequence.size(); ++step) {
        if (step == kModemResetReleaseStep && options.lowHoldMs > 0) {
            const DWORD holdMs = std::min<DWORD>(options.lowHoldMs, kModemResetMaxLowHoldMs);
            if (options.cutHoldShort != nullptr) {
                report.holdCutShort =
                    WaitForSingleObject(options.cutHoldShort, holdMs) == WAIT_OBJECT_0;
            } else {
                Sleep(holdMs);
            }
        }
        const RegWrite& write = kModemResetSequence[step];
        if (step == kModemResetReleaseStep) {
            report.releaseSentUs = MonotonicMicroseconds();
        }
        report.steps[step] = WriteUartRegister(port, write.reg, write.value, write.block,
                                               blockWrites, options.requestTimeoutMs);
        if (options.onStep) {
            options.onStep(step, write, report.steps[step]);
        }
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
