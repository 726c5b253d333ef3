// The watchdog behind /watch. A check every period, a reset after a run of
// misses, a wait for the modem after it, backing off when a reset does not
// help; runs until told to end. The decisions are WatchPolicy's
// (watch_policy.h); this is the loop around the port.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "line_output.h"
#include "watch_outlets.h"
#include "watch_policy.h"

namespace kelvrane {

struct WatchRun {
    WatchSettings settings;
    std::string logFile;  // empty: the output only
    WatchOutletSettings outlets;  // the Event Log and the metrics file
    // Called after each check with the number made so far; returning false
    // ends the watch as an end request would (a benchmark's bound).
    std::function<bool(std::uint64_t checks)> afterCheck;
};

enum class WatchEnd {
    Ended,            // told to end, or afterCheck said so
    LogNotWritable,   // the log (or metrics) file could not be written at start (said on output.err)
    PinLeftLow,       // ended with GPIO 2 low after a release that failed (the log says so)
};

// Runs the watch until the process is told to end (or afterCheck says so).
WatchEnd RunWatch(const WatchRun& run, const LineOutput& output);

}  // namespace kelvrane
