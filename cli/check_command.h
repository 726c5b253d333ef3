// /check PORT: one look at the modem for a monitoring system, with the status
// line and exit codes of the Monitoring Plugins guidelines (check_verdict.h),
// not the other commands' codes.
#pragma once

#include "arguments.h"
#include "command_line.h"

namespace kelvrane {

// The plugin exit code: 0 OK, 2 CRITICAL, 3 UNKNOWN.
int CheckModemCommand(const CommandRequest& request, const LineOutput& output);

}  // namespace kelvrane
