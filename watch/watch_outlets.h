// Where the watch's record goes besides its log, for the people who keep
// many machines: the Windows Event Log (/eventlog: the events that matter,
// event_log_reporter.h) and a Prometheus metrics file (/metrics FILE.prom:
// the state after every check, metrics_text.h, replaced whole). The loop
// hands it the log (whose every line it sees), each check, each reset and
// the policy after each check.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "check_verdict.h"
#include "event_log_reporter.h"
#include "line_output.h"
#include "metrics_text.h"
#include "watch_log.h"
#include "watch_policy.h"

namespace kelvrane {

struct WatchOutletSettings {
    bool eventLog = false;     // /eventlog
    std::string metricsFile;   // /metrics; empty: none
    EventLogSink eventSink;    // empty: ReportEventW (a test's own sink otherwise)
};

class WatchOutlets {
public:
    // Listens to `log` from here on.
    WatchOutlets(const WatchOutletSettings& settings, const WatchSettings& watch, WatchLog& log);
    ~WatchOutlets();
    WatchOutlets(const WatchOutlets&) = delete;
    WatchOutlets& operator=(const WatchOutlets&) = delete;

    // Writes the metrics file with no check made yet; false, with a sentence
    // in *error, when it cannot be written (the watch does not start then).
    bool Prepare(std::string* error);
    // After the start lines: says once, as a "log:" line, that the event
    // source is not registered and how to register it, or could not be opened.
    void SayWhatIsMissing();

    // A check that began at `startedMs` and ended at `endedMs` found `report`.
    void Checked(const CheckReport& report, std::uint64_t startedMs, std::uint64_t endedMs);
    void ResetMade(ResetOutcome outcome);
    // The check and what followed it are over: the metrics file is written.
    void Publish(const WatchPolicy& policy, bool pinLeftLow);

    const WatchMetrics& metrics() const { return metrics_; }

private:
    void OnEvent(const WatchEvent& event);
    bool WriteMetrics(DWORD* error);
    void Note(const std::string& text);  // a "log:" line the Event Log does not get

    WatchOutletSettings settings_;
    WatchLog& log_;
    std::string portArgument_;
    std::unique_ptr<EventLogReporter> reporter_;
    WatchMetrics metrics_;
    std::string metricsPath_;
    bool metricsFailing_ = false;
    bool noting_ = false;
};

}  // namespace kelvrane
