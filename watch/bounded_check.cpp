#include "bounded_check.h"

#include "modem_check.h"

#include "overlapped_wait.h"

#include <windows.h>

#include <exception>
#include <memory>

namespace kelvrane {

namespace {

// Shared by the caller and the thread that looks: whichever lets go last
// frees it, so a look left running never writes into a caller that has gone.
struct BoundedLook {
    std::string portArgument;
    std::uint32_t timeoutSeconds = 0;
    CheckProgress progress;
    CheckReport report;  // written before progress.step becomes Done, never after
};

void Look(BoundedLook& look) {
    CheckReport report;
    try {
        report = CheckModemAt(look.portArgument, look.timeoutSeconds, nullptr, &look.progress);
    } catch (const std::exception& error) {
        report.outcome = CheckOutcome::Undecided;
        report.text = std::string("could not be checked: an unexpected internal error: ") + error.what();
    }
    look.report = std::move(report);
    look.progress.step = CheckStep::Done;
}

DWORD WINAPI RunLook(void* parameter) {
    const std::unique_ptr<std::shared_ptr<BoundedLook>> look(static_cast<std::shared_ptr<BoundedLook>*>(parameter));
    Look(**look);
    return 0;
}

}  // namespace

CheckReport CheckModemWithin(const std::string& portArgument, std::uint32_t timeoutSeconds) {
    const std::uint64_t startUs = MonotonicMicroseconds();
    auto look = std::make_shared<BoundedLook>();
    look->portArgument = portArgument;
    look->timeoutSeconds = timeoutSeconds;
    look->progress.okDeadlineUs = startUs + static_cast<std::uint64_t>(timeoutSeconds) * 1000000u;

    auto* handedOver = new std::shared_ptr<BoundedLook>(look);
    const HANDLE thread = CreateThread(nullptr, 0, RunLook, handedOver, 0, nullptr);
    if (thread == nullptr) {
        delete handedOver;
        Look(*look);  // no thread to spare: the look bounds its own wait only
        return look->report;
    }
    const DWORD boundMs = timeoutSeconds * 1000u + kCheckOverrunMs;
    const std::uint64_t elapsedMs = (MonotonicMicroseconds() - startUs) / 1000u;
    WaitForSingleObject(thread, elapsedMs >= boundMs ? 0 : boundMs - static_cast<DWORD>(elapsedMs));
    CloseHandle(thread);
    const CheckStep step = look->progress.step;
    if (step == CheckStep::Done) return look->report;
    CheckReport report;
    report.outcome = CheckOutcome::Undecided;
    report.text = "timed out after " + std::to_string(timeoutSeconds) + " s while " + CheckStepText(step);
    return report;
}

}  // namespace kelvrane
