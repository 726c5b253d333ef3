// Making sure GPIO 2 is released after a reset that failed or was told to
// end: its level read back, and the release written again while it reads low
// (or cannot be read), a bounded number of times. The command line's last
// word on the pin; the dialog keeps its four writes and its message box.
#pragma once

#include <windows.h>

#include <string>

namespace kelvrane {

struct PinReleaseReport {
    bool known = false;        // the last read-back answered
    bool high = false;         // ... and GPIO 2 read high
    unsigned releaseWrites = 0;  // release writes made here
    std::string failure;       // the last request that failed, one sentence; empty when none
    bool released() const { return known && high; }
};

// Retries after the first read-back, and the pause between them.
constexpr unsigned kPinReleaseRetries = 3;
constexpr DWORD kPinReleaseGapMs = 100;
// Told to end, the retries stop once this much time has gone (a driver that
// stops answering takes a request's whole bound each time).
constexpr DWORD kPinReleaseBudgetWhenEndingMs = 4000;

// Reads GPIO 2; while it reads low (or the read fails) writes the release and
// reads again, at most `retries` times, kPinReleaseGapMs apart, and none
// started once `budgetMs` have gone since the call.
PinReleaseReport ReleaseModemResetPin(HANDLE port, bool blockWrites,
                                      unsigned retries = kPinReleaseRetries,
                                      DWORD budgetMs = INFINITE);

// "GPIO 2 reads high", "GPIO 2 still reads low", "GPIO 2 could not be read: ...".
std::string PinLevelText(const PinReleaseReport& report);

}  // namespace kelvrane
