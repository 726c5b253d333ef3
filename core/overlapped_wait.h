// A bounded wait for one overlapped request on the port: the port is opened
// for overlapped I/O, so the driver may answer later, and every request is
// waited for with a bound so that the caller gets a final answer.
#pragma once

#include <windows.h>

namespace kelvrane {

enum class Completion {
    InTime,     // completed within the bound
    Cancelled,  // overran the bound; cancelled, and the cancellation came back
    Stuck,      // overran the bound and did not come back after cancelling either
};

// Waits at most timeoutMs for the request of `overlapped` (its event manual
// reset); then cancels it and waits at most cancelTimeoutMs for it to end. A
// Stuck request still belongs to the driver, with its buffers and event.
Completion AwaitOverlapped(HANDLE port, OVERLAPPED& overlapped, DWORD timeoutMs,
                           DWORD cancelTimeoutMs);

// Microseconds of a clock that only moves forward, for measuring times.
unsigned long long MonotonicMicroseconds();

}  // namespace kelvrane
