#include "watch_outlets.h"

#include "com_port.h"
#include "event_log_source.h"
#include "metrics_file.h"
#include "port_selector.h"

namespace kelvrane {

namespace {

std::uint64_t UnixTimeMs() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // 100 ns units since 1601-01-01.
    constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
    return ticks > kUnixEpoch ? (ticks - kUnixEpoch) / 10000u : 0;
}

std::string FullPath(const std::string& path) {
    char buffer[MAX_PATH * 4] = {};
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof(buffer), buffer, nullptr);
    if (length == 0 || length >= sizeof(buffer)) return path;
    return std::string(buffer, length);
}

}  // namespace

WatchOutlets::WatchOutlets(const WatchOutletSettings& settings, const WatchSettings& watch, WatchLog& log)
    : settings_(settings), log_(log), portArgument_(watch.port) {
    const ParsedPortSelector selector = ParsePortSelector(watch.port);
    if (selector.selector && selector.selector->kind == PortSelector::Kind::SerialNumber)
        metrics_.serial = selector.selector->text;
    else
        metrics_.port = watch.port;
    if (!settings_.metricsFile.empty()) metricsPath_ = FullPath(settings_.metricsFile);
    if (settings_.eventLog) reporter_ = std::make_unique<EventLogReporter>(settings_.eventSink);
    log_.Listen([this](const WatchEvent& event) { OnEvent(event); });
}

WatchOutlets::~WatchOutlets() {
    log_.Listen(nullptr);
}

bool WatchOutlets::Prepare(std::string* error) {
    if (metricsPath_.empty()) return true;
    DWORD failure = ERROR_SUCCESS;
    if (WriteMetrics(&failure)) return true;
    *error = "Cannot write the metrics file " + metricsPath_ + ": " + WindowsErrorText(failure);
    return false;
}

void WatchOutlets::SayWhatIsMissing() {
    if (!reporter_ || settings_.eventSink) return;
    if (!reporter_->ok()) {
        Note("the Event Log cannot be reached (" + WindowsErrorText(reporter_->error()) +
             "): the events go to this log only");
    } else if (!EventSourceRegistered()) {
        Note(std::string("the Event Log source ") + kEventLogSource +
             " is not registered, so Event Viewer shows its events without their sentences: "
             "run Kelvrane.com /eventlog-install once as an administrator");
    }
}

void WatchOutlets::Note(const std::string& text) {
    noting_ = true;
    log_.Write({WatchEventKind::LogTrouble, text});
    noting_ = false;
}

void WatchOutlets::OnEvent(const WatchEvent& event) {
    if (event.kind == WatchEventKind::Miss || event.kind == WatchEventKind::ResetDue) ++metrics_.misses;
    if (reporter_ && !noting_) reporter_->Report(event);
}

void WatchOutlets::Checked(const CheckReport& report, std::uint64_t startedMs, std::uint64_t endedMs) {
    ++metrics_.checks;
    metrics_.up = report.outcome == CheckOutcome::Ok;
    metrics_.portPresent = report.outcome != CheckOutcome::Absent;
    if (!report.where.empty()) metrics_.port = report.where;
    metrics_.lastCheckDurationUs = (endedMs > startedMs ? endedMs - startedMs : 0) * 1000u;
    metrics_.lastCheckUnixMs = UnixTimeMs();
}

void WatchOutlets::ResetMade(ResetOutcome outcome) {
    CountReset(&metrics_, outcome);
}

void WatchOutlets::Publish(const WatchPolicy& policy, bool pinLeftLow) {
    if (metricsPath_.empty()) return;
    metrics_.pinHigh = !pinLeftLow;
    metrics_.backoffSeconds = policy.ResetWaitSeconds() - policy.PortWaitSeconds();
    DWORD error = ERROR_SUCCESS;
    const bool written = WriteMetrics(&error);
    if (written == !metricsFailing_) return;
    metricsFailing_ = !written;
    if (written) {
        Note("the metrics file " + metricsPath_ + " is written again");
    } else {
        // Through the log, so the Event Log hears of it too.
        log_.Write({WatchEventKind::LogTrouble, "cannot write the metrics file " + metricsPath_ + ": " +
                                                    WindowsErrorText(error) + "; the watch goes on"});
    }
}

bool WatchOutlets::WriteMetrics(DWORD* error) {
    return ReplaceFileText(metricsPath_, PrometheusText(metrics_), error);
}

}  // namespace kelvrane
