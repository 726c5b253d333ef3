// /reset's /wait-ready: after the reset, waits for the modem to answer AT
// with OK and says how it went in one line.
#pragma once

#include <windows.h>

#include <string>

#include "command_line.h"

namespace kelvrane {

// Waits at most `seconds` on the open port; times count from releaseSentUs
// (ModemResetReport::releaseSentUs). Every line starts with `prefix`. A set
// `stop` event ends the wait early. Returns kExitOk, kExitModemNotReady,
// kExitModemError or, stopped, kExitInterrupted.
int WaitForModemAndReport(HANDLE port, const std::string& prefix, DWORD seconds,
                          unsigned long long releaseSentUs, HANDLE stop,
                          const LineOutput& output);

}  // namespace kelvrane
