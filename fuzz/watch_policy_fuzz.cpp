// The watch's decisions (cli/watch_policy) driven through any sequence of
// checks, resets and hours, as the watch's loop drives them: a check starts
// no earlier than NextCheckMs(), a reset asked for is made and waited for
// before the next check. The input gives the settings, then per step the
// check's outcome, how long it took, how late it started and how a reset
// went. Properties: two resets are never closer than the misses that call
// for one (misses x the period), nor, unless the modem answered OK between
// them, than the back-off after a reset that did not help; the back-off's wait never exceeds an hour (or the wait asked, if
// longer) and the wait on the port never exceeds it; an OK check ends misses
// and the back-off; a port in use or absent is never a miss; the summary
// comes at most once an hour; a reset is always logged.
#include "fuzz_check.h"
#include "watch_policy.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using kelvrane::CheckOutcome;
using kelvrane::ResetOutcome;
using kelvrane::WatchAction;
using kelvrane::WatchPolicy;

// The input read from its front; zeros once it runs out.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint32_t Byte() { return at_ < size_ ? data_[at_++] : 0u; }
    std::uint32_t Word() { return Byte() | Byte() << 8; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

bool LoggedReset(const std::vector<kelvrane::WatchEvent>& events) {
    for (const kelvrane::WatchEvent& event : events) {
        if (event.kind == kelvrane::WatchEventKind::ResetDue) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    kelvrane::WatchSettings settings;
    settings.port = "COM5";
    settings.everyMs = 1 + input.Word() * 50;          // up to about 55 min
    settings.misses = 1 + input.Byte() % 100;
    settings.waitReadySeconds = 1 + input.Word() % 300;
    settings.timeoutSeconds = 1 + input.Byte() % 60;
    std::uint64_t now = static_cast<std::uint64_t>(input.Word()) * 1000;
    WatchPolicy policy(settings, now);
    policy.TakeEvents();

    bool anyReset = false;
    std::uint64_t lastResetEndMs = 0;    // when the last reset's AfterReset came
    std::uint64_t earliestNextResetMs = 0;
    for (int step = 0; step < 200 && !input.empty(); ++step) {
        const std::uint32_t choice = input.Byte();
        const std::uint32_t late = input.Byte() * 100;
        const std::uint32_t took = input.Byte() * 50;
        const std::uint64_t started = std::max(now, policy.NextCheckMs()) + late;

        if (choice >= 240) {  // an hour's summary is looked at
            now = started;
            const std::uint64_t due = policy.NextSummaryMs();
            policy.Summarise(now);
            const std::size_t lines = policy.TakeEvents().size();
            FUZZ_CHECK(lines == (now >= due ? 1u : 0u), "a summary before its hour, or none when due");
            FUZZ_CHECK(policy.NextSummaryMs() > now, "the next summary is not in the future");
            continue;
        }
        kelvrane::CheckReport report;
        report.outcome = static_cast<CheckOutcome>(choice % 7);
        report.text = "did something";
        now = started + took;
        const unsigned missesBefore = policy.missesInARow();
        const WatchAction action = policy.AfterCheck(report, started, now);
        const std::vector<kelvrane::WatchEvent> lines = policy.TakeEvents();
        FUZZ_CHECK(policy.NextCheckMs() >= started + settings.everyMs && policy.NextCheckMs() >= now,
                   "the next check comes before a period has passed");
        if (report.outcome == CheckOutcome::Ok) {
            earliestNextResetMs = 0;  // the modem is back: the back-off is over
            FUZZ_CHECK(action == WatchAction::None, "an OK check asked for a reset");
            FUZZ_CHECK(policy.missesInARow() == 0 && !policy.backingOff(), "an OK check left misses or the back-off");
        }
        if (report.outcome == CheckOutcome::InUse || report.outcome == CheckOutcome::Absent ||
            report.outcome == CheckOutcome::Undecided) {
            FUZZ_CHECK(action == WatchAction::None, "a port in use, absent or an undecided check asked for a reset");
            // Leaving "in use" or "absent" starts the count again; nothing here adds to it.
            FUZZ_CHECK(policy.missesInARow() <= missesBefore, "a port in use, absent or undecided counted as a miss");
        }
        FUZZ_CHECK(policy.ResetWaitSeconds() <= std::max<std::uint32_t>(kelvrane::kWatchMaxBackOffSeconds,
                                                                        settings.waitReadySeconds),
                   "the wait after a reset exceeds an hour");
        FUZZ_CHECK(policy.PortWaitSeconds() <= policy.ResetWaitSeconds(), "the wait on the port exceeds the whole wait");
        if (action != WatchAction::Reset) continue;

        FUZZ_CHECK(LoggedReset(lines), "a reset without a line that says so");
        if (anyReset) {
            FUZZ_CHECK(now >= earliestNextResetMs, "two resets without the wait between them");
            FUZZ_CHECK(now - lastResetEndMs >= std::uint64_t{settings.misses} * settings.everyMs,
                       "a reset before the misses that call for one");
        }
        // The reset and its wait on the port, then how it went.
        const std::uint32_t wait = policy.ResetWaitSeconds();
        const std::uint32_t portWait = policy.PortWaitSeconds();
        now += 1 + input.Byte() % 2 * std::uint64_t{portWait} * 1000;
        const ResetOutcome outcome = static_cast<ResetOutcome>(input.Byte() % 4);
        policy.AfterReset(outcome, now);
        policy.TakeEvents();
        anyReset = true;
        lastResetEndMs = now;
        // A pin held low is never backed off from; any other outcome waits out the whole wait.
        earliestNextResetMs = now + (outcome == ResetOutcome::PinHeldLow ? 0 : std::uint64_t{wait - portWait} * 1000);
        FUZZ_CHECK(policy.missesInARow() == 0, "misses left after a reset");
        FUZZ_CHECK(policy.NextCheckMs() >= now + settings.everyMs, "a check sooner than a period after a reset");
    }
    return 0;
}
