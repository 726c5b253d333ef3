// The watch's state as Prometheus reads it: the text exposition format, one
// family per figure with its # HELP and # TYPE, base units in the names
// (seconds), counters ending in _total, every sample labelled with the port
// (and the serial number when the watch names the bridge by it). The file is
// written by metrics_file.h after every check. Free of windows.h.
#pragma once

#include "watch_policy.h"

#include <array>
#include <cstdint>
#include <string>

namespace kelvrane {

// ResetOutcome as a label value, and how many there are.
constexpr std::size_t kResetOutcomeCount = 4;
const char* ResetOutcomeLabel(ResetOutcome outcome);

struct WatchMetrics {
    std::string port;    // the COM port last found ("COM5"); empty until one is
    std::string serial;  // the serial number of serial:TEXT; empty for a port name
    bool up = false;            // the last check got OK
    bool portPresent = false;   // the last check found the port (free or in use)
    bool pinHigh = true;        // GPIO 2 as last known: low means the modem is held in reset
    std::uint64_t checks = 0;
    std::uint64_t misses = 0;   // counted misses, the one that calls a reset included
    std::array<std::uint64_t, kResetOutcomeCount> resets{};  // by ResetOutcome
    std::uint64_t lastCheckDurationUs = 0;
    std::uint64_t lastCheckUnixMs = 0;  // 0: no check yet
    std::uint32_t backoffSeconds = 0;   // the wait without the port the next reset carries
};

// Counts a reset by its outcome.
void CountReset(WatchMetrics* metrics, ResetOutcome outcome);

// A label value with '\', '"' and line ends escaped as the format wants.
std::string PrometheusLabelValue(const std::string& value);

// The whole file: each family's # HELP, # TYPE and samples, "\n" line ends.
std::string PrometheusText(const WatchMetrics& metrics);

}  // namespace kelvrane
