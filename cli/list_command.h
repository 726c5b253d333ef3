// /list: the present serial ports, one per line, in the dialog's order.
#pragma once

#include "command_line.h"

namespace kelvrane {

// kExitOk, or kExitDiscoveryFailed after the names found before the failure.
int ListPorts(const CommandLineOutput& output);

}  // namespace kelvrane
