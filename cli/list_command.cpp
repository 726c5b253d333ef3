#include "list_command.h"

#include "port_discovery.h"

#include <algorithm>

namespace kelvrane {

namespace {

// The dialog's port list is a sorted combo box, which orders its entries by a
// case-insensitive comparison of the user's locale (COM10 before COM3);
// lstrcmpiA is that comparison, so both show the same order.
void SortLikeThePortList(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return lstrcmpiA(a.c_str(), b.c_str()) < 0;
    });
}

}  // namespace

int ListPorts(const CommandLineOutput& output) {
    PortDiscovery found = DiscoverSerialPorts();
    SortLikeThePortList(found.names);
    for (const std::string& name : found.names) output.out(name);
    if (!found.error.empty()) {
        output.err("Listing the serial ports stopped early: " + found.error);
        return kExitDiscoveryFailed;
    }
    return kExitOk;
}

}  // namespace kelvrane
