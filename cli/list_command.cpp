#include "list_command.h"

#include "port_discovery.h"
#include "usb_identity.h"

#include <algorithm>
#include <utility>

namespace kelvrane {

namespace {

// The dialog's port list is a sorted combo box, which orders its entries by a
// case-insensitive comparison of the user's locale (COM10 before COM3);
// lstrcmpiA is that comparison, so both show the same order. A line is
// ordered by its port name, the text before its first tab.
bool ListedBefore(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.substr(0, a.find('\t')).c_str(), b.substr(0, b.find('\t')).c_str()) < 0;
}

// Prints the lines in the dialog's order, then the failure, if any.
int PrintSorted(std::vector<std::string> lines, const std::string& error, const LineOutput& output) {
    std::stable_sort(lines.begin(), lines.end(), ListedBefore);
    for (const std::string& line : lines) output.out(line);
    if (!error.empty()) {
        output.err("Listing the serial ports stopped early: " + error);
        return kExitDiscoveryFailed;
    }
    return kExitOk;
}

// Appends a field of a /list /ids line: "-" for none, no tab or line end inside.
void AppendField(std::string* line, const std::string& text) {
    if (!line->empty()) *line += '\t';
    if (text.empty()) *line += '-';
    for (char c : text) *line += static_cast<unsigned char>(c) < ' ' ? ' ' : c;
}

// PORT, SERIAL, VID:PID and LOCATION, tab-separated (docs/scripted-use.md).
std::string IdsLine(const PortDevice& port) {
    const UsbIdentity usb = IdentifyUsbPort(port.instanceId, port.parentInstanceId);
    std::string ids = usb.vendorId;
    if (!ids.empty()) ids += ':';
    ids += usb.productId;
    std::string line;
    AppendField(&line, port.portName);
    AppendField(&line, usb.serialNumber);
    AppendField(&line, ids);
    AppendField(&line, port.location);
    return line;
}

}  // namespace

int ListPorts(const CommandRequest& request, const LineOutput& output) {
    if (!request.listIds) {
        const PortDiscovery found = DiscoverSerialPorts();
        return PrintSorted(found.names, found.error, output);
    }
    const PortDeviceDiscovery found = DiscoverSerialPortDevices();
    std::vector<std::string> lines;
    for (const PortDevice& port : found.ports) lines.push_back(IdsLine(port));
    return PrintSorted(std::move(lines), found.error, output);
}

}  // namespace kelvrane
