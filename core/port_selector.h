// A port as the command line names it: a port name (COM5) or a bridge's USB
// serial number (serial:ABC123), read from its argument and written back;
// and which present port a serial number picks. Free of windows.h: it is
// also built natively and tested there (native/). port_argument.h does the
// looking on the system.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "usb_identity.h"

namespace kelvrane {

struct PortSelector {
    enum class Kind { PortName, SerialNumber };
    Kind kind = Kind::PortName;
    std::string text;  // the port name, or the serial number without "serial:"
};

bool operator==(const PortSelector& a, const PortSelector& b);

struct ParsedPortSelector {
    std::optional<PortSelector> selector;
    std::string error;  // one sentence; set when selector is empty
};

// "serial:TEXT" (the prefix in any case) names a bridge by its serial
// number; any other non-empty text is a port name, taken as it is. A serial
// number must be one a USB instance ID can end in: not empty, printable
// ASCII without blanks, '\', ',' or '&' ('&' marks a part Windows made up).
ParsedPortSelector ParsePortSelector(const std::string& argument);

// The argument that names `selector`: ParsePortSelector of it gives it back.
std::string PortSelectorText(const PortSelector& selector);

// A present port and the identity of its bridge.
struct PortIdentity {
    std::string portName;
    UsbIdentity usb;
};

struct PortChoice {
    enum class Outcome { Found, NoSuchBridge, SameSerialNumber };
    Outcome outcome = Outcome::NoSuchBridge;
    std::string portName;  // when Found
    std::string line;      // Found: "serial:ABC123 is COM7"; otherwise why not, one sentence
    // Otherwise why not, without the name and the full stop, for a line
    // that names the port itself: "no present bridge has this serial number (...)".
    std::string reason;
};

// The one port among `ports` whose bridge has `serialNumber` (compared as
// SameSerialNumber does). None, or more than one, is a failure naming them.
PortChoice ChoosePortBySerial(const std::string& serialNumber, const std::vector<PortIdentity>& ports);

}  // namespace kelvrane
