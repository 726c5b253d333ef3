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

}  // namespace kelvrane
