#include "port_argument.h"

namespace kelvrane {

std::vector<PortIdentity> IdentifyPorts(const std::vector<PortDevice>& ports) {
    std::vector<PortIdentity> identities;
    identities.reserve(ports.size());
    for (const PortDevice& port : ports)
        identities.push_back(PortIdentity{port.portName, IdentifyUsbPort(port.instanceId, port.parentInstanceId)});
    return identities;
}

ResolvedPort ResolvePortArgument(const std::string& argument) {
    ResolvedPort resolved;
    const ParsedPortSelector parsed = ParsePortSelector(argument);
    if (!parsed.selector) {
        resolved.line = parsed.error;
        resolved.reason = "it names no port";
        resolved.failure = PortArgumentFailure::NotAPort;
        return resolved;
    }
    if (parsed.selector->kind == PortSelector::Kind::PortName) {
        resolved.portName = parsed.selector->text;
        return resolved;
    }
    const PortDeviceDiscovery found = DiscoverSerialPortDevices();
    if (!found.error.empty()) {
        // A port not looked at could have the same serial number.
        resolved.reason = "listing the serial ports stopped early: " + found.error;
        resolved.line = argument + ": " + resolved.reason;
        resolved.failure = PortArgumentFailure::DiscoveryFailed;
        return resolved;
    }
    const PortChoice choice = ChoosePortBySerial(*parsed.selector, IdentifyPorts(found.ports));
    resolved.line = choice.line;
    resolved.reason = choice.reason;
    switch (choice.outcome) {
    case PortChoice::Outcome::Found:
        resolved.portName = choice.portName;
        if (choice.exact) resolved.exactArgument = PortSelectorText(*choice.exact);
        break;
    case PortChoice::Outcome::NoSuchBridge: resolved.failure = PortArgumentFailure::NoSuchBridge; break;
    case PortChoice::Outcome::SameSerialNumber: resolved.failure = PortArgumentFailure::SeveralBridges; break;
    case PortChoice::Outcome::OtherMake: resolved.failure = PortArgumentFailure::OtherMake; break;
    }
    return resolved;
}

}  // namespace kelvrane
