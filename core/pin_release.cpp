#include "pin_release.h"

#include "modem_reset.h"
#include "overlapped_wait.h"

namespace kelvrane {

PinReleaseReport ReleaseModemResetPin(HANDLE port, bool blockWrites, unsigned retries, DWORD budgetMs) {
    PinReleaseReport report;
    const unsigned long long startUs = MonotonicMicroseconds();
    const auto spent = [startUs] { return (MonotonicMicroseconds() - startUs) / 1000u; };
    const RegWrite& release = kModemResetSequence[kModemResetReleaseStep];
    for (unsigned attempt = 0;; ++attempt) {
        RegResult read;
        bool high = false;
        report.known = ReadModemResetPin(port, blockWrites, &high, &read);
        report.high = report.known && high;
        if (report.high) return report;
        if (!report.known)
            report.failure = DescribeRegFailure(false, kGpioStateRegister, kGpioBlock, read);
        if (attempt == retries || spent() >= budgetMs) return report;
        if (attempt > 0) Sleep(kPinReleaseGapMs);
        const RegResult written = WriteUartRegister(port, release.reg, release.value, release.block, blockWrites);
        ++report.releaseWrites;
        if (!written.ok()) report.failure = DescribeRegFailure(true, release.reg, release.block, written);
    }
}

}  // namespace kelvrane
