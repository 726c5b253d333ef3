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
    // serial:VID:PID:TEXT: the bridge's make, four upper-case hexadecimal
    // digits each; empty for serial:TEXT, which any make's bridge matches.
    std::string vendorId;
    std::string productId;
};

bool operator==(const PortSelector& a, const PortSelector& b);

struct ParsedPortSelector {
    std::optional<PortSelector> selector;
    std::string error;  // one sentence; set when selector is empty
};

// "serial:TEXT" (the prefix in any case) names a bridge by its serial
// number, "serial:VID:PID:TEXT" (four hexadecimal digits each, as /list /ids
// shows them) a bridge of that make with that serial number; any other
// non-empty text is a port name, taken as it is. A serial
// number must be one a USB instance ID can end in: not empty, printable
// ASCII without blanks, '\', ',' or '&' ('&' marks a part Windows made up).
ParsedPortSelector ParsePortSelector(const std::string& argument);

// The argument that names `selector`: ParsePortSelector of it gives it back.
std::string PortSelectorText(const PortSelector& selector);

// The same port however it was typed, for a name both sides of a request
// build from it: a port name upper-cased without a leading \\.\, a
// serial number upper-cased after "SERIAL:" (with its make, if named).
std::string PortSelectorKey(const PortSelector& selector);

// A present port and the identity of its bridge.
struct PortIdentity {
    std::string portName;
    UsbIdentity usb;
};

struct PortChoice {
    enum class Outcome { Found, NoSuchBridge, SameSerialNumber, OtherMake };
    Outcome outcome = Outcome::NoSuchBridge;
    std::string portName;  // when Found
    // When Found: the selector that names this bridge exactly
    // (serial:VID:PID:TEXT, the serial number as Windows shows it), which a
    // watch keeps to follow only this bridge.
    std::optional<PortSelector> exact;
    std::string line;      // Found: "serial:ABC123 is COM7"; otherwise why not, one sentence
    // Otherwise why not, without the name and the full stop, for a line
    // that names the port itself: "no present bridge has this serial number (...)".
    std::string reason;
};

// The one port among `ports` whose bridge has the selector's serial number
// (compared as SameSerialNumber does) and, when it names one, its make. None,
// or more than one, is a failure naming them; OtherMake when only bridges of
// another make have the serial number.
PortChoice ChoosePortBySerial(const PortSelector& selector, const std::vector<PortIdentity>& ports);

}  // namespace kelvrane
