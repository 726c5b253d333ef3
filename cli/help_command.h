// /?: the usage, on standard output when asked for, on standard error after
// bad arguments.
#pragma once

#include "command_line.h"

namespace kelvrane {

void WriteUsage(const LineWriter& write);

}  // namespace kelvrane
