// Lists the serial ports that the system's device-setup interface reports as
// present, by the "PortName" of each. Free of window code: the dialog fills
// its port list from the result.
#pragma once

#include <windows.h>
#include <setupapi.h>

#include <string>
#include <vector>

namespace kelvrane {

// The device-interface class whose present interfaces discovery lists; the
// dialog asks to be told when one arrives or goes.
extern const GUID kSerialPortInterfaceClass;

struct PortDiscovery {
    // Port names in the order the system enumerates them (unsorted).
    std::vector<std::string> names;
    // Empty when every present port was looked at; otherwise the text to show,
    // and `names` holds the ports found before the failure.
    std::string error;
};

// The device-setup and registry calls discovery makes. A working system never
// fails them in the ways discovery must survive, so tests put a failing call
// in place of one of them; everything else uses the default table.
struct DiscoveryCalls {
    decltype(&SetupDiGetClassDevsA) getClassDevs = &SetupDiGetClassDevsA;
    decltype(&SetupDiEnumDeviceInterfaces) enumDeviceInterfaces = &SetupDiEnumDeviceInterfaces;
    decltype(&SetupDiGetDeviceInterfaceDetailA) getDeviceInterfaceDetail =
        &SetupDiGetDeviceInterfaceDetailA;
    decltype(&SetupDiOpenDevRegKey) openDevRegKey = &SetupDiOpenDevRegKey;
    decltype(&RegCloseKey) closeKey = &RegCloseKey;
    decltype(&SetupDiDestroyDeviceInfoList) destroyDeviceInfoList = &SetupDiDestroyDeviceInfoList;
};

PortDiscovery DiscoverSerialPorts();
PortDiscovery DiscoverSerialPorts(const DiscoveryCalls& calls);

// A present port with what identifies the device behind it. A value that
// cannot be read is left empty: it names no bridge, and the port is still
// listed.
struct PortDevice {
    std::string portName;
    std::string instanceId;        // e.g. USB\VID_F055&PID_4B56\ABC123
    std::string parentInstanceId;  // the parent device's (CM_Get_Parent)
    std::string hardwareId;        // the first of its hardware IDs
    std::string location;          // its location information, e.g. Port_#0003.Hub_#0001
};

struct PortDeviceDiscovery {
    std::vector<PortDevice> ports;  // in the order DiscoverSerialPorts gives the names
    std::string error;              // as PortDiscovery::error
};

// The ports DiscoverSerialPorts lists, each with its device's IDs; the same
// device-setup calls and a few more reads, opening no port.
PortDeviceDiscovery DiscoverSerialPortDevices();
PortDeviceDiscovery DiscoverSerialPortDevices(const DiscoveryCalls& calls);

}  // namespace kelvrane
