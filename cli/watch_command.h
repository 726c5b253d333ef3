// /watch PORT: the watchdog (watch/watch_loop.h) with the settings its
// arguments give.
#pragma once

#include "arguments.h"
#include "command_line.h"
#include "watch_loop.h"

namespace kelvrane {

// The settings /watch's arguments give, with the defaults filled in.
WatchRun WatchRunFor(const CommandRequest& request);

// kExitOk once told to end; kExitPinLeftLow when it ended with GPIO 2 held low;
// kExitOutputLost when the log cannot be written at start.
int WatchModem(const CommandRequest& request, const LineOutput& output);

}  // namespace kelvrane
