// /reset PORT: the modem reset, one line per step, then the pin read back and,
// with /wait-ready, the wait for the modem's OK.
#pragma once

#include "arguments.h"
#include "command_line.h"

namespace kelvrane {

// The exit code of the reset (command_line.h).
int ResetModem(const CommandRequest& request, const LineOutput& output);

}  // namespace kelvrane
