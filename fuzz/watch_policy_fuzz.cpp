// The watch's decisions (watch/watch_policy) driven through any sequence of
// checks, resets and hours, as the watch's loop drives them: a check starts
// no earlier than NextCheckMs(), a reset asked for is made and waited for
// before the next check. The input gives the settings, then per step the
// check's outcome, how long it took, how late it started and how a reset
// went. Beside the policy runs a small model of the rules, written apart
// from it: a reset comes exactly when the misses counted in a row reach
// /misses (a check in the back-off, a port in use or absent, an undecided
// check are no misses; leaving in use or absent starts the count again);
// a reset helps only when the next regular check passes, and then the wait
// is /wait-ready again; a reset whose next check fails, or that got no
// answer, doubles the wait up to an hour; a pin held low is never backed
// off from. The policy must agree with the model at every step, and log a
// line for each miss, reset and back-off; the summary comes at most once an
// hour.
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
using kelvrane::WatchEventKind;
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

// The documented rules, kept as plainly as they read.
class Model {
public:
    Model(std::uint32_t misses, std::uint32_t waitReadySeconds) : needed_(misses), waitReady_(waitReadySeconds) {}

    // waitReady doubled `failed` times, capped at an hour, never below waitReady.
    std::uint64_t Wait() const {
        if (waitReady_ >= kelvrane::kWatchMaxBackOffSeconds) return waitReady_;
        std::uint64_t wait = waitReady_;
        for (unsigned i = 0; i < failed_; ++i) {
            wait *= 2;
            if (wait >= kelvrane::kWatchMaxBackOffSeconds) return kelvrane::kWatchMaxBackOffSeconds;
        }
        return wait;
    }

    // True when this check calls for a reset.
    bool Check(CheckOutcome outcome, std::uint64_t startedMs) {
        countedNow_ = false;
        // Leaving "in use" or "absent", for any other state, starts the count again.
        const int where = outcome == CheckOutcome::InUse ? 1 : outcome == CheckOutcome::Absent ? 2 : 0;
        if (away_ != 0 && where != away_) counted_ = 0;
        away_ = where;
        if (where != 0) return false;
        if (outcome == CheckOutcome::Undecided) return false;
        if (outcome == CheckOutcome::Ok) {
            counted_ = 0;
            failed_ = 0;
            proofDue_ = false;
            noMissBeforeMs_ = 0;
            return false;
        }
        if (proofDue_) {  // answered after the reset, but the regular check failed
            ++failed_;
            proofDue_ = false;
        }
        if (startedMs < noMissBeforeMs_) return false;
        noMissBeforeMs_ = 0;
        ++counted_;
        countedNow_ = true;
        return counted_ >= needed_;
    }

    void Reset(ResetOutcome outcome, std::uint64_t nowMs, std::uint32_t everyMs) {
        counted_ = 0;
        proofDue_ = false;
        if (outcome == ResetOutcome::PinHeldLow) {
            noMissBeforeMs_ = 0;
            return;
        }
        const std::uint64_t offPortSeconds = Wait() - std::min<std::uint64_t>(Wait(), waitReady_);
        noMissBeforeMs_ = offPortSeconds > 0 ? nowMs + offPortSeconds * 1000 + everyMs : 0;
        if (outcome == ResetOutcome::Back) {
            proofDue_ = true;
        } else {
            ++failed_;
        }
    }

    unsigned counted() const { return counted_; }
    bool countedNow() const { return countedNow_; }
    bool proofDue() const { return proofDue_; }

private:
    std::uint32_t needed_;
    std::uint64_t waitReady_;
    unsigned counted_ = 0;
    unsigned failed_ = 0;          // resets in a row that did not help
    bool proofDue_ = false;        // answered after a reset; no regular check yet
    int away_ = 0;                 // the port's state: 0 there, 1 in use, 2 absent
    bool countedNow_ = false;      // the last check was a counted miss
    std::uint64_t noMissBeforeMs_ = 0;
};

std::size_t Count(const std::vector<kelvrane::WatchEvent>& events, WatchEventKind kind) {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(),
                                                  [kind](const kelvrane::WatchEvent& e) { return e.kind == kind; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    kelvrane::WatchSettings settings;
    settings.port = "COM5";
    settings.everyMs = 1 + input.Word() * 50;  // up to about 55 min
    settings.misses = 1 + input.Byte() % 100;
    const std::uint32_t waitChoice = input.Word();
    // Now and then a wait beyond the back-off's hour: it is never cut.
    settings.waitReadySeconds = waitChoice >= 0xFF00 ? 3000 + waitChoice % 2000 : 1 + waitChoice % 300;
    settings.timeoutSeconds = 1 + input.Byte() % 60;
    std::uint64_t now = static_cast<std::uint64_t>(input.Word()) * 1000;
    WatchPolicy policy(settings, now);
    FUZZ_CHECK(Count(policy.TakeEvents(), WatchEventKind::Started) == 1, "no \"watching:\" line at the start");
    Model model(settings.misses, settings.waitReadySeconds);

    for (int step = 0; step < 400 && !input.empty(); ++step) {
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
        const bool modelResets = model.Check(report.outcome, started);
        const WatchAction action = policy.AfterCheck(report, started, now);
        const std::vector<kelvrane::WatchEvent> lines = policy.TakeEvents();
        FUZZ_CHECK(policy.NextCheckMs() == std::max(started + settings.everyMs, now),
                   "the next check is not a period after this one began (or now, when it ran late)");
        FUZZ_CHECK((action == WatchAction::Reset) == modelResets,
                   modelResets ? "no reset after the misses in a row that call for one"
                               : "a reset the misses counted do not call for");
        FUZZ_CHECK(policy.missesInARow() == model.counted(), "the count of misses in a row differs from the rules'");
        FUZZ_CHECK(policy.ResetWaitSeconds() == model.Wait(),
                   "the wait after a reset is not /wait-ready doubled for each reset in a row that did not help");
        FUZZ_CHECK(policy.PortWaitSeconds() == std::min<std::uint64_t>(model.Wait(), settings.waitReadySeconds),
                   "the wait on the port is not /wait-ready");
        FUZZ_CHECK(policy.awaitingProof() == model.proofDue(), "whether a reset awaits its proof differs");
        if (report.outcome == CheckOutcome::Ok) {
            FUZZ_CHECK(policy.ResetWaitSeconds() == settings.waitReadySeconds && !policy.backingOff(),
                       "an OK check left the back-off");
        }
        // Each counted miss has its "miss:" line, none is logged unless counted.
        const std::size_t missLines = Count(lines, WatchEventKind::Miss) + Count(lines, WatchEventKind::ResetDue);
        FUZZ_CHECK(missLines == (model.countedNow() ? 1u : 0u), "a miss without its line, or a line without a miss");
        FUZZ_CHECK((Count(lines, WatchEventKind::ResetDue) == 1) == modelResets, "a reset without its line");
        if (action != WatchAction::Reset) continue;

        // The reset and its wait on the port, then how it went.
        const std::uint32_t portWait = policy.PortWaitSeconds();
        now += 1 + input.Byte() % 2 * std::uint64_t{portWait} * 1000;
        const ResetOutcome outcome = static_cast<ResetOutcome>(input.Byte() % 4);
        policy.AfterReset(outcome, now);
        const std::vector<kelvrane::WatchEvent> after = policy.TakeEvents();
        const std::uint64_t waitBefore = model.Wait();
        model.Reset(outcome, now, settings.everyMs);
        FUZZ_CHECK(policy.missesInARow() == 0, "misses left after a reset");
        FUZZ_CHECK(policy.NextCheckMs() == now + settings.everyMs, "the next check is not a period after a reset");
        FUZZ_CHECK(policy.ResetWaitSeconds() == model.Wait(), "the wait after this reset differs from the rules'");
        if (outcome == ResetOutcome::PinHeldLow) {
            FUZZ_CHECK(!policy.backingOff() && model.Wait() == waitBefore, "a back-off after a pin held low");
            FUZZ_CHECK(Count(after, WatchEventKind::ResetFailed) == 1, "a pin held low without its line");
        } else {
            FUZZ_CHECK(policy.backingOff() == (waitBefore > settings.waitReadySeconds),
                       "a back-off without a doubled wait, or a doubled wait without one");
            FUZZ_CHECK(Count(after, outcome == ResetOutcome::Back ? WatchEventKind::Answered
                                                                  : WatchEventKind::NotBack) == 1,
                       "a reset's outcome without its line");
        }
    }
    return 0;
}
