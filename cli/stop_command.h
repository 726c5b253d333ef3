// /stop PORT: tells a running /watch of PORT on this machine to end as Ctrl+C
// would (watch/watch_stop.h), and waits for it to end.
#pragma once

#include "arguments.h"
#include "command_line.h"

namespace kelvrane {

// How long /stop waits for the watch to end: a reset under way is cut short,
// released and read back first (kEndRequestHoldMs), then the port is closed.
constexpr DWORD kStopWaitMs = 20000;

// kExitOk when a watch ran and has ended; kExitNoWatch when none ran;
// kExitWatchNotStopped when one runs but could not be told, or had not ended
// after kStopWaitMs.
int StopWatchCommand(const CommandRequest& request, const LineOutput& output);

}  // namespace kelvrane
