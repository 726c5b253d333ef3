// Whether the modem came back after a reset: it is sent "AT" and a CR every
// few hundred milliseconds until it answers a line "OK", or a bound passes.
// Reads poll the port, whose reads return at once, so every wait is bounded.
// Free of window code.
#pragma once

#include <windows.h>

#include "modem_lines.h"

#include "modem_limits.h"

namespace kelvrane {

// How often "AT" is sent, and how often the line is read meanwhile.
constexpr DWORD kModemReadyProbeIntervalMs = 250;
constexpr DWORD kModemReadyPollMs = 50;
// The command sent; the modem answers it with OK once it is up.
constexpr const char* kModemReadyCommand = kModemCommand;

enum class ModemReadyOutcome {
    Ready,       // a line "OK" came back
    NoAnswer,    // no OK and no ERROR within the bound
    OnlyError,   // no OK within the bound, but ERROR came back
    LineFailed,  // clearing, writing or reading the line failed (the bridge went away?)
    Stopped,     // the stop event was set before an answer came
};

struct ModemReadyResult {
    ModemReadyOutcome outcome = ModemReadyOutcome::NoAnswer;
    unsigned long long readyAfterUs = 0;  // Ready: from the given start to the OK being read
    unsigned commandsSent = 0;
    ModemLines replies;  // what came back, line by line (ERROR counted, other text)
    const char* failedStep = "";  // LineFailed: "clearing", "writing to" or "reading"
    DWORD error = ERROR_SUCCESS;  // LineFailed: the Windows error
};

// Clears what the port has received, then sends the command every
// kModemReadyProbeIntervalMs and reads the line until a line "OK" is read
// (as ModemLines judges the bytes) or timeoutMs has passed since the call.
// readyAfterUs counts from startUs, a MonotonicMicroseconds() value (the
// release of the reset pin). A set `stop` event (may be null) ends the wait
// between reads.
ModemReadyResult WaitForModemReady(HANDLE port, DWORD timeoutMs, unsigned long long startUs,
                                   HANDLE stop = nullptr);

}  // namespace kelvrane
