#include "metrics_text.h"

#include <cstddef>
#include <utility>

namespace kelvrane {

namespace {

constexpr ResetOutcome kResetOutcomes[kResetOutcomeCount] = {
    ResetOutcome::Back, ResetOutcome::NotBack, ResetOutcome::ResetFailed, ResetOutcome::PinHeldLow};

std::size_t ResetIndex(ResetOutcome outcome) {
    for (std::size_t i = 0; i < kResetOutcomeCount; ++i) {
        if (kResetOutcomes[i] == outcome) return i;
    }
    return 0;
}

// A fixed-point figure of `scale` units per one, without the locale's decimal
// sign and without trailing zeros: 42000 us -> "0.042".
std::string Decimal(std::uint64_t value, std::uint64_t scale, int digits) {
    std::string fraction = std::to_string(value % scale);
    while (fraction.size() < static_cast<std::size_t>(digits)) fraction.insert(0, "0");
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return std::to_string(value / scale) + (fraction.empty() ? "" : "." + fraction);
}

class Exposition {
public:
    explicit Exposition(const WatchMetrics& metrics) {
        labels_ = "port=\"" + PrometheusLabelValue(metrics.port) + "\"";
        if (!metrics.serial.empty()) labels_ += ",serial=\"" + PrometheusLabelValue(metrics.serial) + "\"";
    }

    void Family(const char* name, const char* type, const char* help) {
        text_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    void Sample(const char* name, const std::string& value, const std::string& extraLabel = std::string()) {
        text_ += std::string(name) + "{" + labels_ + (extraLabel.empty() ? "" : "," + extraLabel) + "} " +
                 value + "\n";
    }
    std::string Take() { return std::move(text_); }

private:
    std::string labels_;
    std::string text_;
};

std::string Flag(bool value) { return value ? "1" : "0"; }

}  // namespace

const char* ResetOutcomeLabel(ResetOutcome outcome) {
    switch (outcome) {
    case ResetOutcome::Back: return "answered";
    case ResetOutcome::NotBack: return "no_answer";
    case ResetOutcome::ResetFailed: return "failed";
    case ResetOutcome::PinHeldLow: return "pin_held_low";
    }
    return "failed";
}

void CountReset(WatchMetrics* metrics, ResetOutcome outcome) {
    ++metrics->resets[ResetIndex(outcome)];
}

std::string PrometheusLabelValue(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '"') escaped += "\\\"";
        else if (c == '\n') escaped += "\\n";
        else escaped += c;
    }
    return escaped;
}

std::string PrometheusText(const WatchMetrics& metrics) {
    Exposition out(metrics);
    out.Family("kelvrane_modem_up", "gauge", "1 when the modem answered AT with OK at the last check, 0 otherwise.");
    out.Sample("kelvrane_modem_up", Flag(metrics.up));
    out.Family("kelvrane_port_present", "gauge", "1 when the last check found the serial port (its USB bridge), 0 when it was gone.");
    out.Sample("kelvrane_port_present", Flag(metrics.portPresent));
    out.Family("kelvrane_reset_pin_high", "gauge", "GPIO 2 as last read: 1 high, 0 low (the modem is held in reset).");
    out.Sample("kelvrane_reset_pin_high", Flag(metrics.pinHigh));
    out.Family("kelvrane_checks_total", "counter", "Checks of the modem made since the watch started.");
    out.Sample("kelvrane_checks_total", std::to_string(metrics.checks));
    out.Family("kelvrane_misses_total", "counter", "Checks counted as misses (no OK) since the watch started.");
    out.Sample("kelvrane_misses_total", std::to_string(metrics.misses));
    out.Family("kelvrane_resets_total", "counter", "Modem resets made since the watch started, by how the wait after them went.");
    for (std::size_t i = 0; i < kResetOutcomeCount; ++i) {
        out.Sample("kelvrane_resets_total", std::to_string(metrics.resets[i]),
                   std::string("outcome=\"") + ResetOutcomeLabel(kResetOutcomes[i]) + "\"");
    }
    out.Family("kelvrane_last_check_duration_seconds", "gauge", "How long the last check took.");
    out.Sample("kelvrane_last_check_duration_seconds", Decimal(metrics.lastCheckDurationUs, 1000000u, 6));
    out.Family("kelvrane_last_check_timestamp_seconds", "gauge", "When the last check ended, in seconds since 1970-01-01 UTC (0: none yet).");
    out.Sample("kelvrane_last_check_timestamp_seconds", Decimal(metrics.lastCheckUnixMs, 1000u, 3));
    out.Family("kelvrane_backoff_seconds", "gauge", "The wait without the port that the next reset carries: 0 while resets help, doubling with each that does not.");
    out.Sample("kelvrane_backoff_seconds", std::to_string(metrics.backoffSeconds));
    return out.Take();
}

}  // namespace kelvrane
