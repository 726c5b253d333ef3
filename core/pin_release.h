// Making sure GPIO 2 is released after a reset that failed or was told to
// end: its level read back, and the release written again while it reads low
// (or cannot be read), a bounded number of times. The command line's last
// word on the pin; the dialog keeps its four writes and its message box.
#pragma once

#include <windows.h>

#include "pin_release_text.h"

namespace kelvrane {

// Retries after the first read-back, and the pause between them.
constexpr unsigned kPinReleaseRetries = 3;
constexpr DWORD kPinReleaseGapMs = 100;
// No retry starts once this much time has gone since the first read-back (a
// driver that stops answering takes a request's whole bound each time); told
// to end, a shorter budget keeps within the time Windows grants.
constexpr DWORD kPinReleaseBudgetMs = 10000;
constexpr DWORD kPinReleaseBudgetWhenEndingMs = 4000;

// Reads GPIO 2; while it reads low (or the read fails) writes the release and
// reads again, at most `retries` times, kPinReleaseGapMs apart, and none
// started once `budgetMs` have gone since the call.
PinReleaseReport ReleaseModemResetPin(HANDLE port, bool blockWrites,
                                      unsigned retries = kPinReleaseRetries,
                                      DWORD budgetMs = kPinReleaseBudgetMs);

}  // namespace kelvrane
