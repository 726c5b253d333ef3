// A bound on how long one test may run. Every wait in the tests is bounded,
// but some calls wait inside Wine until the driver has taken the request
// (opening a port, DeviceIoControl before the driver answers "pending"); a
// driver that stops serving requests would hang those for good. The watchdog
// turns such a hang into a failure that names the test.
#pragma once

#include <windows.h>

namespace simtest {

// Far above anything a test here needs; reaching it means something is stuck.
constexpr DWORD kTestHangLimitMs = 120000;

// Watches the running test from construction to destruction; when the limit
// passes first, it reports the test and ends the process with exit code 3.
class HangWatchdog {
public:
    explicit HangWatchdog(DWORD limitMs = kTestHangLimitMs);
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

private:
    static DWORD WINAPI Watch(void* self);
    DWORD limitMs_;
    HANDLE finished_ = nullptr;
    HANDLE thread_ = nullptr;
};

}  // namespace simtest
