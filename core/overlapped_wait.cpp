#include "overlapped_wait.h"

namespace kelvrane {

Completion AwaitOverlapped(HANDLE port, OVERLAPPED& overlapped, DWORD timeoutMs,
                           DWORD cancelTimeoutMs) {
    if (WaitForSingleObject(overlapped.hEvent, timeoutMs) == WAIT_OBJECT_0) {
        return Completion::InTime;
    }
    CancelIoEx(port, &overlapped);
    if (WaitForSingleObject(overlapped.hEvent, cancelTimeoutMs) == WAIT_OBJECT_0) {
        return Completion::Cancelled;
    }
    return Completion::Stuck;
}

unsigned long long MonotonicMicroseconds() {
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    const auto ticks = static_cast<unsigned long long>(counter.QuadPart);
    const auto perSecond = static_cast<unsigned long long>(frequency.QuadPart);
    if (perSecond == 0) {
        return 0;
    }
    return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}

}  // namespace kelvrane
