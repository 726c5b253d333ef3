// The watch's decisions, apart from the port: what a check's outcome means,
// when misses call for a reset, when a reset counts as having helped, how
// long the wait after a reset lasts (the back-off), which states begin and
// end, and the hourly summary. Each decision comes with the events that say
// why. Free of windows.h and of any clock: the caller passes the time
// (milliseconds of a monotonic clock).
//
//   WatchPolicy policy(settings, nowMs);   // policy.TakeEvents(): "watching: ..."
//   at policy.NextCheckMs():  if (policy.AfterCheck(report, nowMs) == WatchAction::Reset)
//                             { reset, wait PortWaitSeconds() on the port;
//                               policy.AfterReset(outcome, nowMs); }
//   a pin found low and released: policy.PinReleased(), then as after a reset
//   at policy.NextSummaryMs(): policy.Summarise(nowMs);
//   policy.TakeEvents() after each call: what to log, in order.
#pragma once

#include "check_verdict.h"
#include "watch_event.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvrane {

// How a reset and the wait on the port after it went.
enum class ResetOutcome {
    Back,        // the modem answered OK within the wait on the port
    NotBack,     // it did not (or only ERROR)
    ResetFailed, // the reset itself failed (a register request, the port); GPIO 2 reads high
    PinHeldLow,  // it failed and GPIO 2 still reads low (or could not be read): the modem is held
};

struct WatchSettings {
    std::string port;
    std::uint32_t everyMs = 60000;  // the period (milliseconds: a benchmark runs it short)
    std::uint32_t misses = 3;
    std::uint32_t waitReadySeconds = 60;  // the wait on the port after a reset
    std::uint32_t lowHoldMs = 0;
    std::uint32_t timeoutSeconds = 2;  // each check's wait for OK
};

// Longest wait after a reset that did not help, and the summary's period.
constexpr std::uint32_t kWatchMaxBackOffSeconds = 3600;
constexpr std::uint64_t kWatchSummaryMs = 3600u * 1000u;

enum class WatchAction { None, Reset };

class WatchPolicy {
public:
    WatchPolicy(WatchSettings settings, std::uint64_t nowMs);

    // A check that began at `startedMs` found `report`.
    WatchAction AfterCheck(const CheckReport& report, std::uint64_t startedMs, std::uint64_t nowMs);
    // The reset asked for has been made and waited for. An answer on the port
    // during the wait is not yet proof: the reset counts as having helped
    // only when the modem passes the next regular check.
    void AfterReset(ResetOutcome outcome, std::uint64_t nowMs);
    // GPIO 2 was found low and released: the modem boots as after a reset,
    // so the caller waits PortWaitSeconds() for it and calls AfterReset.
    void PinReleased();
    // Writes the summary line when it is due.
    void Summarise(std::uint64_t nowMs);

    // When the next check is due: a period after the last one began, or
    // after the last reset's wait ended.
    std::uint64_t NextCheckMs() const { return nextCheckMs_; }
    std::uint64_t NextSummaryMs() const { return nextSummaryMs_; }
    // How long the next reset's wait lasts in all: waitReadySeconds, doubled
    // for each reset in a row that did not bring the modem back, at most
    // kWatchMaxBackOffSeconds (never less than waitReadySeconds).
    std::uint32_t ResetWaitSeconds() const;
    // The part of it spent on the port asking the modem (the rest is a
    // back-off without the port, during which checks go on but misses do
    // not count).
    std::uint32_t PortWaitSeconds() const;

    unsigned missesInARow() const { return misses_; }
    unsigned resetsWithoutEffect() const { return resetsWithoutEffect_; }
    bool backingOff() const { return backingOff_; }
    // A reset's wait got an answer; the next regular check tells whether it helped.
    bool awaitingProof() const { return awaitingProof_; }

    // The events decided since the last call, oldest first.
    std::vector<WatchEvent> TakeEvents();

private:
    enum class PortState { Present, InUse, Absent, OtherBridge };

    void Log(WatchEventKind kind, std::string text);
    void ResetDidNotHelp(const std::string& why);
    void EnterPortState(PortState state, const CheckReport& report);
    WatchAction CountMiss(const CheckReport& report);

    WatchSettings settings_;
    std::uint64_t nextCheckMs_;
    std::uint64_t nextSummaryMs_;
    unsigned misses_ = 0;
    unsigned resetsWithoutEffect_ = 0;
    bool backingOff_ = false;             // a reset's wait goes on without the port
    std::uint64_t countMissesFromMs_ = 0;  // checks that begin earlier are no misses
    bool resetPending_ = false;         // AfterCheck asked for a reset, AfterReset not yet called
    bool awaitingProof_ = false;        // the modem answered after a reset; no regular check yet
    PortState portState_ = PortState::Present;
    std::uint64_t checksInHour_ = 0;
    std::uint64_t passedInHour_ = 0;
    std::vector<WatchEvent> events_;
};

// A duration in the log: "2 s", "3600 s"; "250 ms" when not whole seconds.
std::string WatchSecondsText(std::uint64_t seconds);
std::string WatchMillisecondsText(std::uint64_t ms);

// Local time in ISO 8601 with its offset from UTC, e.g.
// "2026-12-17T14:03:05+01:00" (offset in minutes east of UTC).
struct LocalTimeFields {
    int year, month, day, hour, minute, second;
    int offsetMinutes;
};
std::string Iso8601Text(const LocalTimeFields& time);

}  // namespace kelvrane
