#include "list_command.h"

#include "port_argument.h"
#include "port_discovery.h"

#include <algorithm>

namespace kelvrane {

namespace {

// The dialog's port list is a sorted combo box, which orders its entries by a
// case-insensitive comparison of the user's locale (COM10 before COM3);
// lstrcmpiA is that comparison, so both show the same order.
bool ListedBefore(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) < 0;
}

// A field of a /list /ids line: "-" for none, and no tab or line end inside.
std::string Field(std::string text) {
    if (text.empty()) return "-";
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < ' ') c = ' ';
    }
    return text;
}

// PORT, SERIAL, VID:PID and LOCATION, tab-separated (docs/scripted-use.md).
std::string IdsLine(const PortDevice& port) {
    const UsbIdentity usb = IdentifyUsbPort(port.instanceId, port.parentInstanceId);
    const std::string ids = usb.vendorId.empty() ? std::string() : usb.vendorId + ":" + usb.productId;
    return port.portName + "\t" + Field(usb.serialNumber) + "\t" + Field(ids) + "\t" + Field(port.location);
}

int ListPortIds(const CommandLineOutput& output) {
    PortDeviceDiscovery found = DiscoverSerialPortDevices();
    std::stable_sort(found.ports.begin(), found.ports.end(), [](const PortDevice& a, const PortDevice& b) {
        return ListedBefore(a.portName, b.portName);
    });
    for (const PortDevice& port : found.ports) output.out(IdsLine(port));
    if (!found.error.empty()) {
        output.err("Listing the serial ports stopped early: " + found.error);
        return kExitDiscoveryFailed;
    }
    return kExitOk;
}

}  // namespace

int ListPorts(const CommandRequest& request, const CommandLineOutput& output) {
    if (request.listIds) return ListPortIds(output);
    PortDiscovery found = DiscoverSerialPorts();
    std::stable_sort(found.names.begin(), found.names.end(), ListedBefore);
    for (const std::string& name : found.names) output.out(name);
    if (!found.error.empty()) {
        output.err("Listing the serial ports stopped early: " + found.error);
        return kExitDiscoveryFailed;
    }
    return kExitOk;
}

}  // namespace kelvrane
