// The watch's decisions without a port or a clock: a scripted run of checks
// at given times, and the lines and actions that come out of it. The traps of
// other watchdogs are the cases: a failure timer that runs on during the
// recovery (a reset loop), a reset repeated at a fixed period for as long as
// an outage lasts, a busy or missing port taken for a dead modem.
#include "watch_policy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace kelvrane {
namespace {

constexpr std::uint64_t kSecond = 1000;

WatchSettings Settings() {
    WatchSettings settings;
    settings.port = "COM5";
    settings.everyMs = 60 * kSecond;
    settings.misses = 3;
    settings.waitReadySeconds = 60;
    settings.lowHoldMs = 250;
    settings.timeoutSeconds = 2;
    return settings;
}

CheckReport Found(CheckOutcome outcome) {
    CheckReport report;
    report.outcome = outcome;
    switch (outcome) {
    case CheckOutcome::Ok: report.text = "answered AT in 0.040 s"; break;
    case CheckOutcome::NoAnswer: report.text = "did not answer AT within 2 s"; break;
    case CheckOutcome::OnlyError: report.text = "answered AT only with ERROR within 2 s"; break;
    case CheckOutcome::HeldInReset: report.text = "has GPIO 2 low: the modem is held in reset"; break;
    case CheckOutcome::Absent: report.text = "is not there: gone (error 2)"; break;
    case CheckOutcome::InUse: report.text = "is in use by another program"; break;
    case CheckOutcome::Undecided: report.text = "could not be checked: a read failed"; break;
    }
    return report;
}

// Drives a policy as the loop does: each check at the time the policy asks.
class WatchRun {
public:
    explicit WatchRun(WatchSettings settings = Settings()) : policy(settings, 0) { Take(); }

    WatchAction Check(CheckOutcome outcome, std::uint64_t tookMs = 300) {
        now = policy.NextCheckMs();
        const std::uint64_t started = now;
        now += tookMs;
        const WatchAction action = policy.AfterCheck(Found(outcome), started, now);
        Take();
        return action;
    }
    void Reset(ResetOutcome outcome) {
        now += static_cast<std::uint64_t>(policy.PortWaitSeconds()) * kSecond;
        policy.AfterReset(outcome, now);
        Take();
    }
    // Checks `outcome` until a reset is asked for; the number of checks.
    int ChecksUntilReset(CheckOutcome outcome, int bound = 1000) {
        for (int i = 1; i <= bound; ++i) {
            if (Check(outcome) == WatchAction::Reset) return i;
        }
        return -1;
    }
    void Take() {
        for (const WatchEvent& event : policy.TakeEvents()) {
            lines.push_back(WatchEventLine(event));
            kinds.push_back(event.kind);
        }
    }
    std::string Last() const { return lines.empty() ? std::string() : lines.back(); }

    WatchPolicy policy;
    std::uint64_t now = 0;
    std::vector<std::string> lines;
    std::vector<WatchEventKind> kinds;
};

TEST(WatchPolicyTest, StartsWithALineThatSaysWhatItWatches) {
    WatchRun run;
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0],
              "watching: COM5, a check every 60 s (AT, OK within 2 s); after 3 misses in a row a "
              "reset (GPIO 2 low for 250 ms) and a wait of 60 s for the modem");
    EXPECT_EQ(run.policy.NextCheckMs(), 0u);  // the first check at once
}

TEST(WatchPolicyTest, QuietWhileAllIsWellAndOneSummaryAnHour) {
    WatchRun run;
    for (int i = 0; i < 60; ++i) ASSERT_EQ(run.Check(CheckOutcome::Ok), WatchAction::None);
    EXPECT_EQ(run.lines.size(), 1u) << run.Last();
    // Checks every 60 s from the first one's start, not from its end.
    EXPECT_EQ(run.policy.NextCheckMs(), 60u * 60 * kSecond);
    EXPECT_EQ(run.policy.NextSummaryMs(), kWatchSummaryMs);
    run.policy.Summarise(kWatchSummaryMs - 1);
    run.Take();
    EXPECT_EQ(run.lines.size(), 1u);
    run.policy.Summarise(kWatchSummaryMs);
    run.Take();
    EXPECT_EQ(run.Last(), "summary: the last hour: 60 of 60 checks passed");
    EXPECT_EQ(run.policy.NextSummaryMs(), 2 * kWatchSummaryMs);
    // A machine that slept hours gives one line and counts the hour from now.
    run.policy.Summarise(10 * kWatchSummaryMs);
    run.Take();
    EXPECT_EQ(run.Last(), "summary: the last hour: 0 of 0 checks passed");
    EXPECT_EQ(run.policy.NextSummaryMs(), 11 * kWatchSummaryMs);
}

TEST(WatchPolicyTest, EachKindOfMissCountsAndTheNthAsksForAReset) {
    for (const CheckOutcome miss :
         {CheckOutcome::NoAnswer, CheckOutcome::OnlyError, CheckOutcome::HeldInReset}) {
        WatchRun run;
        EXPECT_EQ(run.ChecksUntilReset(miss), 3);
        EXPECT_EQ(run.lines[1], "miss: 1 of 3: COM5 " + Found(miss).text);
        EXPECT_EQ(run.lines[3], "miss: 3 of 3: COM5 " + Found(miss).text +
                                    "; resetting the modem (GPIO 2 low for 250 ms), then waiting up "
                                    "to 60 s on the port for the modem");
    }
}

TEST(WatchPolicyTest, AnOkBetweenMissesStartsTheCountAgain) {
    WatchRun run;
    run.Check(CheckOutcome::NoAnswer);
    run.Check(CheckOutcome::NoAnswer);
    run.Check(CheckOutcome::Ok);
    EXPECT_EQ(run.Last(), "back: COM5 answered AT in 0.040 s again after 2 misses");
    EXPECT_EQ(run.ChecksUntilReset(CheckOutcome::NoAnswer), 3);
}

TEST(WatchPolicyTest, NotItsBusinessInUseAndAbsentAreNoMissesLoggedOnceEach) {
    for (const CheckOutcome outcome : {CheckOutcome::InUse, CheckOutcome::Absent}) {
        WatchRun run;
        run.Check(CheckOutcome::NoAnswer);
        for (int i = 0; i < 50; ++i) ASSERT_EQ(run.Check(outcome), WatchAction::None);
        ASSERT_EQ(run.lines.size(), 3u);
        EXPECT_EQ(run.lines[2], outcome == CheckOutcome::InUse
                                    ? "port: COM5 is in use by another program; not a miss, no reset "
                                      "while it lasts"
                                    : "port: COM5 is not there: gone (error 2); not a miss, no reset "
                                      "until it is back");
        // Leaving the state starts the count again: the miss before it is forgotten.
        run.Check(CheckOutcome::NoAnswer);
        ASSERT_EQ(run.lines.size(), 5u);
        EXPECT_EQ(run.lines[3], outcome == CheckOutcome::InUse
                                    ? "port: COM5 is no longer in use by another program, the count "
                                      "of misses starts again"
                                    : "port: COM5 is there again: watching goes on, the count of "
                                      "misses starts again");
        EXPECT_EQ(run.lines[4], "miss: 1 of 3: COM5 did not answer AT within 2 s");
        EXPECT_EQ(run.policy.missesInARow(), 1u);
    }
    WatchRun run;
    run.Check(CheckOutcome::Absent);
    run.Check(CheckOutcome::InUse);  // one ends, the other begins
    EXPECT_EQ(run.lines[2], "port: COM5 is there again: watching goes on");
    EXPECT_EQ(run.Last().rfind("port: COM5 is in use by another program", 0), 0u);
}

// serial:TEXT pinned to a make: a bridge of another make with the serial
// number is said once as such, is no miss, and leaving it is the bridge back.
TEST(WatchPolicyTest, ABridgeOfAnotherMakeIsSaidOnceAndIsNoMiss) {
    WatchRun run;
    CheckReport other = Found(CheckOutcome::Absent);
    other.otherMake = true;
    other.text = "is not there: serial:F055:4B56:A9: the bridge on COM9 (F055:4B57) has this serial number "
                 "but another make than F055:4B56: not this bridge";
    run.Check(CheckOutcome::NoAnswer);
    for (int i = 0; i < 20; ++i) {
        run.now = run.policy.NextCheckMs();
        ASSERT_EQ(run.policy.AfterCheck(other, run.now, run.now + 300), WatchAction::None);
        run.Take();
    }
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.kinds[2], WatchEventKind::OtherBridge);
    EXPECT_EQ(run.lines[2], "port: COM5 " + other.text +
                                "; nothing is written to it; not a miss, no reset until this bridge is back");
    // Pulled out too: not there, without "there again" in between.
    run.Check(CheckOutcome::Absent);
    EXPECT_EQ(run.kinds.back(), WatchEventKind::PortAbsent);
    run.Check(CheckOutcome::NoAnswer);
    EXPECT_EQ(run.lines[4], "port: COM5 is there again: watching goes on, the count of misses starts again");
    EXPECT_EQ(run.policy.missesInARow(), 1u);
}

TEST(WatchPolicyTest, UndecidedChecksAreLoggedButNoMisses) {
    WatchRun run;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(run.Check(CheckOutcome::Undecided), WatchAction::None);
    EXPECT_EQ(run.policy.missesInARow(), 0u);
    EXPECT_EQ(run.Last(), "undecided: COM5 could not be checked: a read failed (not a miss)");
}

// The trap of a failure timer that runs on while the recovery takes longer
// than the period: the next check is a full period after the reset's wait
// ended, and the count starts from nothing.
TEST(WatchPolicyTest, PeriodAndCountStartAgainOnlyAfterTheResetAndItsWait) {
    WatchRun run;
    ASSERT_EQ(run.ChecksUntilReset(CheckOutcome::NoAnswer), 3);
    // Checks the loop makes late are answered only after AfterReset.
    run.Reset(ResetOutcome::Back);
    EXPECT_EQ(run.Last(), "reset: the modem on COM5 answered after the reset; the next check tells "
                          "whether the reset helped");
    EXPECT_EQ(run.policy.NextCheckMs(), run.now + 60 * kSecond);
    EXPECT_EQ(run.policy.missesInARow(), 0u);
    EXPECT_EQ(run.ChecksUntilReset(CheckOutcome::NoAnswer), 3);
}

// The trap of a reset repeated at a fixed period for as long as an outage
// lasts: each reset that did not help doubles the next one's wait, up to an
// hour; misses do not count while the wait lasts; the first OK ends it.
TEST(WatchPolicyTest, ResetsThatDoNotHelpBackOffDoublingUpToAnHour) {
    WatchRun run;
    std::vector<std::uint32_t> waits;
    std::vector<std::uint64_t> resetTimes;
    for (int reset = 0; reset < 9; ++reset) {
        waits.push_back(run.policy.ResetWaitSeconds());
        const int checks = run.ChecksUntilReset(CheckOutcome::NoAnswer);
        ASSERT_GT(checks, 0);
        resetTimes.push_back(run.now);
        EXPECT_EQ(run.policy.PortWaitSeconds(), 60u);  // the port is held only this long
        run.Reset(ResetOutcome::NotBack);
    }
    EXPECT_EQ(waits, (std::vector<std::uint32_t>{60, 120, 240, 480, 960, 1920, 3600, 3600, 3600}));
    // The time between resets grows with the wait: never a fixed beat. Each
    // is at least the wait and then the misses, a period apart.
    for (std::size_t i = 2; i < resetTimes.size(); ++i) {
        const std::uint64_t gap = resetTimes[i] - resetTimes[i - 1];
        EXPECT_GE(gap, static_cast<std::uint64_t>(waits[i - 1]) * kSecond + 3 * 60 * kSecond) << i;
    }
    EXPECT_EQ(run.policy.resetsWithoutEffect(), 9u);
    const std::string backingOff =
        "backoff: the modem did not answer within 60 s after the reset: backing off 60 s (checks go "
        "on, misses count again after that); the next reset's wait is 240 s";
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), backingOff), run.lines.end());
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(),
                        "backoff: the modem did not answer within 60 s after the reset: counting "
                        "misses again; the next reset's wait is 120 s"),
              run.lines.end());

    // The first OK, even inside a back-off, ends it.
    ASSERT_TRUE(run.policy.backingOff());
    run.Check(CheckOutcome::NoAnswer);  // inside the back-off: no miss
    EXPECT_EQ(run.policy.missesInARow(), 0u);
    run.Check(CheckOutcome::Ok);
    EXPECT_EQ(run.Last(), "back: COM5 answered AT in 0.040 s: the modem is back, the back-off ends");
    EXPECT_FALSE(run.policy.backingOff());
    EXPECT_EQ(run.policy.ResetWaitSeconds(), 60u);
}

TEST(WatchPolicyTest, AFailedResetBacksOffAsOneThatDidNotHelp) {
    WatchRun run;
    run.ChecksUntilReset(CheckOutcome::HeldInReset);
    run.Reset(ResetOutcome::ResetFailed);
    EXPECT_EQ(run.Last(), "backoff: the reset failed: counting misses again; the next reset's wait is 120 s");
    EXPECT_EQ(run.policy.ResetWaitSeconds(), 120u);
}

TEST(WatchPolicyTest, ShortPeriodsAndOneMissWork) {
    WatchSettings settings = Settings();
    settings.everyMs = 250;
    settings.misses = 1;
    settings.waitReadySeconds = 1;
    WatchRun run(settings);
    EXPECT_NE(run.lines[0].find("a check every 250 ms"), std::string::npos) << run.lines[0];
    EXPECT_NE(run.lines[0].find("after 1 miss a reset"), std::string::npos) << run.lines[0];
    EXPECT_EQ(run.Check(CheckOutcome::NoAnswer), WatchAction::Reset);
    // A check that takes longer than the period: the next one follows at once.
    run.Reset(ResetOutcome::Back);
    const std::uint64_t afterReset = run.now;
    run.Check(CheckOutcome::Ok, 2000);
    EXPECT_EQ(run.policy.NextCheckMs(), afterReset + 250 + 2000);
}

// The trap of a modem that answers once after each reset and then hangs: an
// answer during the wait is no proof, so a reset counts as having helped only
// when the next regular check passes; until then each wait doubles.
TEST(WatchPolicyTest, AnAnswerDuringTheWaitIsNoProofTheNextCheckDecides) {
    WatchSettings settings = Settings();
    settings.misses = 1;
    settings.waitReadySeconds = 10;
    WatchRun run(settings);
    std::vector<std::uint32_t> waits;
    for (int reset = 0; reset < 6; ++reset) {
        ASSERT_GT(run.ChecksUntilReset(CheckOutcome::NoAnswer), 0);
        waits.push_back(run.policy.ResetWaitSeconds());  // this reset's wait
        run.Reset(ResetOutcome::Back);  // it answered on the port, then hangs
        EXPECT_TRUE(run.policy.awaitingProof());
    }
    EXPECT_EQ(waits, (std::vector<std::uint32_t>{10, 20, 40, 80, 160, 320}));
    EXPECT_EQ(std::count(run.kinds.begin(), run.kinds.end(), WatchEventKind::Back), 0);
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(),
                        "backoff: COM5 answered after the reset but did not answer AT within 2 s: the "
                        "reset did not help; the next reset's wait is 20 s"),
              run.lines.end());

    // A regular check that passes is the proof: the wait is back to 10 s.
    run.Check(CheckOutcome::Ok);
    EXPECT_EQ(run.kinds.back(), WatchEventKind::Back);
    EXPECT_EQ(run.Last(), "back: COM5 answered AT in 0.040 s: the modem is back after the reset, which "
                          "helped; the next reset's wait is 10 s");
    EXPECT_EQ(run.policy.ResetWaitSeconds(), 10u);
    EXPECT_FALSE(run.policy.backingOff());
}

// A modem held in reset must not wait out a back-off: the next check comes a
// period later and the release is tried again there.
TEST(WatchPolicyTest, APinLeftLowIsNeverBackedOffFrom) {
    WatchRun run;
    for (int reset = 0; reset < 3; ++reset) {
        ASSERT_GT(run.ChecksUntilReset(CheckOutcome::NoAnswer), 0);
        run.Reset(ResetOutcome::NotBack);
    }
    ASSERT_GT(run.ChecksUntilReset(CheckOutcome::NoAnswer, 100), 0);
    const std::uint32_t waitBefore = run.policy.ResetWaitSeconds();
    run.Reset(ResetOutcome::PinHeldLow);
    EXPECT_EQ(run.kinds.back(), WatchEventKind::ResetFailed);
    EXPECT_FALSE(run.policy.backingOff());
    EXPECT_EQ(run.policy.NextCheckMs(), run.now + 60 * kSecond);
    EXPECT_EQ(run.policy.ResetWaitSeconds(), waitBefore);
    // The next checks count at once.
    EXPECT_EQ(run.ChecksUntilReset(CheckOutcome::HeldInReset), 3);
}

// A pin found low and released is a reset of its own: the modem's boot after
// it is waited for, not counted as misses.
TEST(WatchPolicyTest, APinFoundLowAndReleasedIsWaitedForAsAReset) {
    WatchRun run;
    run.policy.PinReleased();
    run.now += 60 * kSecond;
    run.policy.AfterReset(ResetOutcome::Back, run.now);
    run.Take();
    EXPECT_TRUE(run.policy.awaitingProof());
    EXPECT_EQ(run.policy.NextCheckMs(), run.now + 60 * kSecond);
    run.Check(CheckOutcome::Ok);
    EXPECT_EQ(run.kinds.back(), WatchEventKind::Back);
}

// Every line begins with its kind's word, the one a filter picks it out by.
TEST(WatchPolicyTest, EachLineBeginsWithItsKindsWord) {
    WatchRun run;
    run.ChecksUntilReset(CheckOutcome::NoAnswer);
    run.Reset(ResetOutcome::NotBack);
    run.Check(CheckOutcome::Absent);
    run.Check(CheckOutcome::Undecided);
    ASSERT_EQ(run.lines.size(), run.kinds.size());
    for (std::size_t i = 0; i < run.lines.size(); ++i)
        EXPECT_EQ(run.lines[i].rfind(std::string(WatchEventWord(run.kinds[i])) + ": ", 0), 0u) << run.lines[i];
}

TEST(WatchPolicyTest, LogTimesAreIso8601WithTheirOffset) {
    const struct {
        LocalTimeFields time;
        const char* text;
    } rows[] = {
        {{2026, 12, 17, 3, 0, 5, 60}, "2026-12-17T03:00:05+01:00"},
        {{2026, 7, 1, 23, 59, 59, 0}, "2026-07-01T23:59:59+00:00"},
        {{2027, 1, 9, 8, 7, 6, 330}, "2027-01-09T08:07:06+05:30"},
        {{2027, 1, 9, 8, 7, 6, -150}, "2027-01-09T08:07:06-02:30"},
        {{2027, 1, 9, 8, 7, 6, -600}, "2027-01-09T08:07:06-10:00"},
    };
    for (const auto& row : rows) EXPECT_EQ(Iso8601Text(row.time), row.text);
}

}  // namespace
}  // namespace kelvrane
