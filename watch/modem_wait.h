// The watch's wait on the open port for the modem's OK once GPIO 2 went high
// (after a reset, or after a pin found held low was released), with its
// outcome in the log.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "watch_log.h"
#include "watch_policy.h"

namespace kelvrane {

// Waits up to `waitSeconds` for the modem's OK after GPIO 2 went high at
// `releasedUs` (MonotonicMicroseconds); Back when it answered. Ends early when
// `stop` is set.
ResetOutcome WaitForModemAndLog(HANDLE port, const std::string& portName, std::uint32_t waitSeconds,
                                unsigned long long releasedUs, HANDLE stop, WatchLog& log);

}  // namespace kelvrane
