// /watch PORT: the watchdog. A check every period, a reset after a run of
// misses, a wait for the modem after it, backing off when a reset does not
// help; runs until told to end. The decisions are WatchPolicy's
// (watch_policy.h); this is the loop around the port.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "arguments.h"
#include "command_line.h"
#include "watch_policy.h"

namespace kelvrane {

struct WatchRun {
    WatchSettings settings;
    std::string logFile;  // empty: the output only
    // Called after each check with the number made so far; returning false
    // ends the watch as an end request would (a benchmark's bound).
    std::function<bool(std::uint64_t checks)> afterCheck;
};

// The settings /watch's arguments give, with the defaults filled in.
WatchRun WatchRunFor(const CommandRequest& request);

// Runs the watch until the process is told to end (or afterCheck says so);
// kExitOk then, kExitOutputLost when the log cannot be written at start.
int RunWatch(const WatchRun& run, const CommandLineOutput& output);

// /watch from the command line.
int WatchModem(const CommandRequest& request, const CommandLineOutput& output);

}  // namespace kelvrane
