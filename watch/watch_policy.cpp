#include "watch_policy.h"

#include <algorithm>
#include <utility>

namespace kelvrane {

namespace {

std::string Plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string TwoDigits(int value) {
    const std::string text = std::to_string(value < 0 ? -value : value);
    return text.size() < 2 ? "0" + text : text;
}

}  // namespace

std::string WatchSecondsText(std::uint64_t seconds) {
    return std::to_string(seconds) + " s";
}

std::string WatchMillisecondsText(std::uint64_t ms) {
    return ms % 1000u == 0 ? WatchSecondsText(ms / 1000u) : std::to_string(ms) + " ms";
}

std::string Iso8601Text(const LocalTimeFields& time) {
    const int offset = time.offsetMinutes;
    const int magnitude = offset < 0 ? -offset : offset;
    return std::to_string(time.year) + "-" + TwoDigits(time.month) + "-" + TwoDigits(time.day) + "T" +
           TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + ":" + TwoDigits(time.second) +
           (offset < 0 ? "-" : "+") + TwoDigits(magnitude / 60) + ":" + TwoDigits(magnitude % 60);
}

WatchPolicy::WatchPolicy(WatchSettings settings, std::uint64_t nowMs)
    : settings_(std::move(settings)), nextCheckMs_(nowMs), nextSummaryMs_(nowMs + kWatchSummaryMs) {
    // Zero would make a reset loop of the watch itself; the parser never gives it.
    settings_.everyMs = std::max<std::uint32_t>(settings_.everyMs, 1);
    settings_.misses = std::max<std::uint32_t>(settings_.misses, 1);
    settings_.waitReadySeconds = std::max<std::uint32_t>(settings_.waitReadySeconds, 1);
    Log(WatchEventKind::Started,
        settings_.port + ", a check every " + WatchMillisecondsText(settings_.everyMs) +
            " (AT, OK within " + WatchSecondsText(settings_.timeoutSeconds) + "); after " +
            Plural(settings_.misses, "miss", "misses in a row") + " a reset (GPIO 2 low for " +
            std::to_string(settings_.lowHoldMs) + " ms) and a wait of " +
            WatchSecondsText(settings_.waitReadySeconds) + " for the modem");
}

std::uint32_t WatchPolicy::ResetWaitSeconds() const {
    std::uint64_t wait = settings_.waitReadySeconds;
    for (unsigned i = 0; i < resetsWithoutEffect_ && wait < kWatchMaxBackOffSeconds; ++i) wait *= 2;
    wait = std::min<std::uint64_t>(wait, kWatchMaxBackOffSeconds);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(wait, settings_.waitReadySeconds));
}

std::uint32_t WatchPolicy::PortWaitSeconds() const {
    return std::min(settings_.waitReadySeconds, ResetWaitSeconds());
}

void WatchPolicy::Log(WatchEventKind kind, std::string text) {
    events_.push_back(WatchEvent{kind, std::move(text)});
}

std::vector<WatchEvent> WatchPolicy::TakeEvents() {
    std::vector<WatchEvent> taken;
    taken.swap(events_);
    return taken;
}

void WatchPolicy::EnterPortState(PortState state, const CheckReport& report) {
    if (state == portState_) return;
    const std::string& port = settings_.port;
    // What was counted before the port went away says nothing of the modem
    // now, which is often still booting when its bridge comes back.
    const std::string countAgain = misses_ > 0 ? ", the count of misses starts again" : "";
    if (portState_ == PortState::InUse) {
        Log(WatchEventKind::PortBack, port + " is no longer in use by another program" + countAgain);
        misses_ = 0;
    } else if ((portState_ == PortState::Absent || portState_ == PortState::OtherBridge) &&
               (state == PortState::Present || state == PortState::InUse)) {
        Log(WatchEventKind::PortBack, port + " is there again" +
                                          (report.where.empty() ? "" : " as " + report.where) +
                                          ": watching goes on" + countAgain);
        misses_ = 0;
    }
    // The check's own words say which: "is in use by another program",
    // "is not there: ..." with the system's reason.
    if (state == PortState::InUse) {
        Log(WatchEventKind::PortInUse, port + " " + report.text + "; not a miss, no reset while it lasts");
    } else if (state == PortState::Absent) {
        Log(WatchEventKind::PortAbsent, port + " " + report.text + "; not a miss, no reset until it is back");
    } else if (state == PortState::OtherBridge) {
        Log(WatchEventKind::OtherBridge, port + " " + report.text +
                                             "; nothing is written to it; not a miss, no reset until this bridge is back");
    }
    portState_ = state;
}

void WatchPolicy::ResetDidNotHelp(const std::string& why) {
    ++resetsWithoutEffect_;
    awaitingProof_ = false;
    Log(WatchEventKind::NotBack, why + ": the reset did not help; the next reset's wait is " +
                                     WatchSecondsText(ResetWaitSeconds()));
}

WatchAction WatchPolicy::CountMiss(const CheckReport& report) {
    ++misses_;
    const std::string& port = settings_.port;
    const std::string count = std::to_string(misses_) + " of " + std::to_string(settings_.misses) + ": ";
    if (misses_ < settings_.misses) {
        Log(WatchEventKind::Miss, count + port + " " + report.text);
        return WatchAction::None;
    }
    resetPending_ = true;
    const std::uint32_t wait = ResetWaitSeconds();
    std::string waitText = "then waiting up to " + WatchSecondsText(PortWaitSeconds()) +
                           " on the port for the modem";
    if (wait > PortWaitSeconds()) {
        waitText += " and " + WatchSecondsText(wait - PortWaitSeconds()) +
                    " more without it (back-off: " +
                    Plural(resetsWithoutEffect_, "reset", "resets in a row") + " did not help)";
    }
    Log(WatchEventKind::ResetDue, count + port + " " + report.text +
                                      "; resetting the modem (GPIO 2 low for " +
                                      std::to_string(settings_.lowHoldMs) + " ms), " + waitText);
    return WatchAction::Reset;
}

WatchAction WatchPolicy::AfterCheck(const CheckReport& report, std::uint64_t startedMs,
                                    std::uint64_t nowMs) {
    const std::uint64_t periodMs = settings_.everyMs;
    // A fixed beat from the check's start; one that ran late starts a new beat.
    nextCheckMs_ = std::max(startedMs + periodMs, nowMs);
    if (resetPending_) return WatchAction::None;  // the caller owes AfterReset
    ++checksInHour_;
    switch (report.outcome) {
    case CheckOutcome::InUse: EnterPortState(PortState::InUse, report); return WatchAction::None;
    case CheckOutcome::Absent:
        EnterPortState(report.otherMake ? PortState::OtherBridge : PortState::Absent, report);
        return WatchAction::None;
    default: EnterPortState(PortState::Present, report); break;
    }
    const std::string& port = settings_.port;
    if (report.outcome == CheckOutcome::Undecided) {
        Log(WatchEventKind::Undecided, port + " " + report.text + " (not a miss)");
        return WatchAction::None;
    }
    if (report.outcome == CheckOutcome::Ok) {
        ++passedInHour_;
        if (awaitingProof_) {
            Log(WatchEventKind::Back, port + " " + report.text +
                                          ": the modem is back after the reset, which helped"
                                          "; the next reset's wait is " +
                                          WatchSecondsText(settings_.waitReadySeconds));
        } else if (backingOff_) {
            Log(WatchEventKind::Back, port + " " + report.text + ": the modem is back, the back-off ends");
        } else if (misses_ > 0) {
            Log(WatchEventKind::Back, port + " " + report.text + " again after " + Plural(misses_, "miss", "misses"));
        }
        misses_ = 0;
        resetsWithoutEffect_ = 0;
        backingOff_ = false;
        awaitingProof_ = false;
        countMissesFromMs_ = 0;
        return WatchAction::None;
    }
    // An answer during the wait was no proof: the first regular check after
    // it that fails says the reset did not help, and the next wait doubles.
    if (awaitingProof_) ResetDidNotHelp(port + " answered after the reset but " + report.text);
    // A check that began before the reset's wait and a period after it had
    // passed is no miss: the modem may still come.
    if (startedMs < countMissesFromMs_) return WatchAction::None;
    if (backingOff_) {
        backingOff_ = false;
        Log(WatchEventKind::BackOffEnded, "the back-off ended with no answer from the modem: counting misses again");
    }
    return CountMiss(report);
}

void WatchPolicy::PinReleased() {
    resetPending_ = true;
}

void WatchPolicy::AfterReset(ResetOutcome outcome, std::uint64_t nowMs) {
    if (!resetPending_) return;
    resetPending_ = false;
    const std::string& port = settings_.port;
    misses_ = 0;
    nextCheckMs_ = nowMs + settings_.everyMs;
    backingOff_ = false;
    awaitingProof_ = false;
    if (outcome == ResetOutcome::PinHeldLow) {
        // Backing off would leave the modem held for as long: the release is
        // tried again at every check instead.
        countMissesFromMs_ = 0;
        Log(WatchEventKind::ResetFailed, "GPIO 2 is still low on " + port +
                                             ": the modem is held in reset; no back-off, the release "
                                             "is tried again at every check");
        return;
    }
    // The rest of this reset's doubled wait goes on without the port; the
    // period starts again when the whole wait has ended.
    const std::uint32_t rest = ResetWaitSeconds() - PortWaitSeconds();
    if (outcome != ResetOutcome::Back) ++resetsWithoutEffect_;
    backingOff_ = rest > 0;
    countMissesFromMs_ =
        rest > 0 ? nowMs + static_cast<std::uint64_t>(rest) * 1000u + settings_.everyMs : 0;
    const std::string backOff =
        rest > 0 ? "backing off " + WatchSecondsText(rest) + " (checks go on, misses count again after that)"
                 : std::string("counting misses again");
    if (outcome == ResetOutcome::Back) {
        awaitingProof_ = true;
        Log(WatchEventKind::Answered, "the modem on " + port +
                                          " answered after the reset; the next check tells whether "
                                          "the reset helped" +
                                          (rest > 0 ? "; " + backOff : std::string()));
        return;
    }
    const std::string why = outcome == ResetOutcome::ResetFailed
                                ? "the reset failed"
                                : "the modem did not answer within " +
                                      WatchSecondsText(PortWaitSeconds()) + " after the reset";
    Log(WatchEventKind::NotBack, why + ": " + backOff + "; the next reset's wait is " +
                                     WatchSecondsText(ResetWaitSeconds()));
}

void WatchPolicy::Summarise(std::uint64_t nowMs) {
    if (nowMs < nextSummaryMs_) return;
    Log(WatchEventKind::Summary, "the last hour: " + std::to_string(passedInHour_) + " of " +
                                     Plural(checksInHour_, "check", "checks") + " passed");
    checksInHour_ = 0;
    passedInHour_ = 0;
    nextSummaryMs_ += kWatchSummaryMs;
    // After a sleep of the machine, the next hour counts from now.
    if (nextSummaryMs_ <= nowMs) nextSummaryMs_ = nowMs + kWatchSummaryMs;
}

}  // namespace kelvrane
