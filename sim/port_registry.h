// Makes serial ports that the system's device-setup interface lists, so that
// port discovery can be exercised without hardware. Each entry is a device of
// the Ports class under ROOT\PORTS with a device interface of the same class
// and a "PortName" value in its hardware key.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace sim {

struct PortEntry {
    // Instance id below ROOT\PORTS; a long one gives a long interface path.
    std::string instanceName;
    // Data of the "PortName" value.
    std::string portName;
    // Type the "PortName" value is stored with (REG_SZ is what real ports use).
    DWORD valueType = REG_SZ;
    // false: the hardware key exists but holds no "PortName" value.
    bool withValue = true;
    // false: the device has no hardware key at all.
    bool withKey = true;
    // false: the interface exists but is not present (not linked).
    bool present = true;
    // Reference string of the interface, appended to its path. Instance ids
    // are capped at 199 characters, so only this makes a path longer than 256.
    std::string referenceString;
    // false: a string-typed value is stored without its terminating zero.
    bool terminated = true;
};

// Registers one port; on failure returns false and says why in *error.
bool RegisterPort(const PortEntry& entry, std::string* error);

// Removes the port with this instance name, if there is one.
bool UnregisterPort(const std::string& instanceName, std::string* error);

// Removes every port under ROOT\PORTS, leaving the prefix with none.
bool UnregisterAllPorts(std::string* error);

// Instance names of the ports registered now, in enumeration order.
std::vector<std::string> RegisteredPorts();

// Every port registered now, described so that RegisterPort makes it again;
// lets a test put back the ports it found.
bool RegisteredPortEntries(std::vector<PortEntry>* entries, std::string* error);

}  // namespace sim
