// The port's serial line itself: writing bytes to the modem and reading what
// it sent back, each request waited for with a bound. Free of window code.
#pragma once

#include <windows.h>

#include <string>

namespace kelvrane {

// How long one read or write of the line may take before it is cancelled,
// and how long the cancelled request may then take to come back.
constexpr DWORD kLineRequestTimeoutMs = 2000;
constexpr DWORD kLineCancelTimeoutMs = 2000;

struct LineResult {
    bool ok = false;
    DWORD error = ERROR_SUCCESS;  // Windows error of the failure; ERROR_TIMEOUT when it overran
    DWORD bytes = 0;              // bytes written or read
};

// Writes all of `bytes`; fewer written is a failure.
LineResult WriteToLine(HANDLE port, const std::string& bytes,
                       DWORD timeoutMs = kLineRequestTimeoutMs);

// Reads at most `capacity` bytes and appends them to *text. Under the port's
// "reads return at once" time-outs it takes what has arrived and never waits
// for more.
LineResult ReadFromLine(HANDLE port, std::string* text, DWORD capacity,
                        DWORD timeoutMs = kLineRequestTimeoutMs);

// Drops whatever the port has received and not yet read; the error in *error.
bool ClearReceived(HANDLE port, DWORD* error);

}  // namespace kelvrane
