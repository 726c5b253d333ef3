// The port a command-line argument names: a port name as it is, or the one
// present port whose bridge has the serial number of serial:TEXT. Every
// command that names a port resolves it here. It looks only at the device
// setup (no port is opened, nothing is written), so a command may call it at
// every look.
#pragma once

#include <string>
#include <vector>

#include "port_discovery.h"
#include "port_selector.h"

namespace kelvrane {

// Why a port argument named no port to use.
enum class PortArgumentFailure {
    None,
    NotAPort,         // the text names no port (an empty or malformed serial:TEXT)
    NoSuchBridge,     // no present bridge has the serial number
    SeveralBridges,   // more than one has it
    OtherMake,        // only bridges of another make than serial:VID:PID:TEXT names have it
    DiscoveryFailed,  // listing the ports failed part way
};

struct ResolvedPort {
    std::string portName;  // the port to use; empty on a failure
    // serial:TEXT: "serial:ABC123 is COM7" (print it on standard output), or
    // on a failure why, one line (standard error). Empty for a port name.
    std::string line;
    // On a failure why, for a line that names the argument itself (no full stop).
    std::string reason;
    PortArgumentFailure failure = PortArgumentFailure::None;
    // serial:TEXT found: serial:VID:PID:TEXT, the argument naming exactly the
    // bridge found. Empty for a port name.
    std::string exactArgument;
    bool ok() const { return !portName.empty(); }
};

ResolvedPort ResolvePortArgument(const std::string& argument);

// Each present port's bridge, from its device's instance IDs.
std::vector<PortIdentity> IdentifyPorts(const std::vector<PortDevice>& ports);

}  // namespace kelvrane
