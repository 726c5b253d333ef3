// The port a command-line argument names: a port name as it is, or the one
// present port whose bridge has the serial number of serial:TEXT. Every
// command that names a port resolves it here. It looks only at the device
// setup (no port is opened, nothing is written), so a command may call it at
// every look.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"
#include "port_discovery.h"
#include "port_selector.h"

namespace kelvrane {

struct ResolvedPort {
    std::string portName;  // the port to use; empty on a failure
    // serial:TEXT: "serial:ABC123 is COM7" (print it on standard output), or
    // on a failure why, one line (standard error). Empty for a port name.
    std::string line;
    // On a failure: kExitPortFailed (no bridge, or more than one, has the
    // serial number), kExitDiscoveryFailed (listing the ports failed) or
    // kExitBadArguments (the text names no port).
    int exitCode = kExitOk;
    bool noSuchBridge = false;  // serial:TEXT: no present bridge has the serial number
    bool ok() const { return !portName.empty(); }
};

ResolvedPort ResolvePortArgument(const std::string& argument);

// Each present port's bridge, from its device's instance IDs.
std::vector<PortIdentity> IdentifyPorts(const std::vector<PortDevice>& ports);

}  // namespace kelvrane
