// /list: the present serial ports, one per line, in the dialog's order;
// with /ids each port's line also holds what identifies its bridge.
#pragma once

#include "arguments.h"
#include "command_line.h"

namespace kelvrane {

// kExitOk, or kExitDiscoveryFailed after the ports found before the failure.
int ListPorts(const CommandRequest& request, const LineOutput& output);

}  // namespace kelvrane
