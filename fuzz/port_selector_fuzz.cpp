// The port argument (cli/port_selector: COM5 or serial:TEXT) and what a USB
// instance ID says about its bridge (core/usb_identity), on any text. The
// input's lines are: an argument, an instance ID and its parent's, then the
// instance IDs of present ports. Properties: an argument gives a selector or one
// sentence, never both, and a selector written back parses to itself; a serial
// number is never empty and holds no blank, '\', ',' or '&'; an identity's
// IDs are four upper-case hexadecimal digits or empty, and a serial number
// comes only with them; the same instance ID in lower case is the same
// bridge; a serial number read from an instance ID Windows could make (no
// blanks, commas or controls) can be named with serial:; a serial number
// picks a port exactly when one present bridge has it.
#include "fuzz_check.h"
#include "port_selector.h"
#include "usb_identity.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using kelvrane::ParsedPortSelector;
using kelvrane::PortSelector;

std::vector<std::string> Lines(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back().push_back(static_cast<char>(data[i]));
        }
    }
    while (lines.size() < 3) lines.emplace_back();
    return lines;
}

bool UpperHex4(const std::string& text) {
    if (text.size() != 4) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// What Windows allows in a device instance ID: printable ASCII, no blank or comma.
bool WindowsCouldMake(const std::string& instanceId) {
    for (char c : instanceId) {
        if (c <= ' ' || c > '~' || c == ',') return false;
    }
    return true;
}

std::string Lowercase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

void CheckSelector(const std::string& argument) {
    const ParsedPortSelector parsed = kelvrane::ParsePortSelector(argument);
    if (!parsed.selector) {
        FUZZ_CHECK(!parsed.error.empty() && parsed.error.back() == '.', "refused without a sentence");
        return;
    }
    FUZZ_CHECK(parsed.error.empty(), "a selector with an error sentence");
    const PortSelector& selector = *parsed.selector;
    FUZZ_CHECK(!selector.text.empty(), "an empty port name or serial number");
    if (selector.kind == PortSelector::Kind::SerialNumber) {
        for (char c : selector.text) {
            FUZZ_CHECK(c > ' ' && c <= '~' && c != '\\' && c != ',' && c != '&',
                       "a serial number with a character no instance ID ends in");
        }
    }
    const ParsedPortSelector again = kelvrane::ParsePortSelector(kelvrane::PortSelectorText(selector));
    FUZZ_CHECK(again.selector && *again.selector == selector, "a port written back parses to another");
}

kelvrane::UsbIdentity CheckIdentity(const std::string& instanceId, const std::string& parentId) {
    const kelvrane::UsbIdentity identity = kelvrane::IdentifyUsbPort(instanceId, parentId);
    FUZZ_CHECK(identity.vendorId.empty() == identity.productId.empty(), "a vendor ID without a product ID");
    FUZZ_CHECK(identity.vendorId.empty() || (UpperHex4(identity.vendorId) && UpperHex4(identity.productId)),
               "an ID that is not four upper-case hexadecimal digits");
    FUZZ_CHECK(identity.serialNumber.empty() || !identity.vendorId.empty(), "a serial number of no USB bridge");
    FUZZ_CHECK(identity.serialNumber.find_first_of("&\\") == std::string::npos,
               "a serial number with & or \\ in it");
    const kelvrane::UsbIdentity lower = kelvrane::IdentifyUsbPort(Lowercase(instanceId), Lowercase(parentId));
    FUZZ_CHECK(lower.vendorId == identity.vendorId && lower.productId == identity.productId &&
                   lower.serialNumber.empty() == identity.serialNumber.empty() &&
                   (identity.serialNumber.empty() ||
                    kelvrane::SameSerialNumber(lower.serialNumber, identity.serialNumber)),
               "the instance ID in lower case is another bridge");
    if (!identity.serialNumber.empty() && WindowsCouldMake(instanceId) && WindowsCouldMake(parentId)) {
        const ParsedPortSelector named = kelvrane::ParsePortSelector(
            "serial:" + identity.vendorId + ":" + identity.productId + ":" + identity.serialNumber);
        FUZZ_CHECK(named.selector && named.selector->kind == PortSelector::Kind::SerialNumber &&
                       kelvrane::SameSerialNumber(named.selector->text, identity.serialNumber),
                   "a serial number /list /ids shows cannot be named with serial:");
    }
    return identity;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> lines = Lines(data, size);
    CheckSelector(lines[0]);
    CheckIdentity(lines[1], lines[2]);

    std::vector<kelvrane::PortIdentity> ports;
    for (std::size_t i = 1; i < lines.size() && ports.size() < 16; ++i) {
        ports.push_back({"COM" + std::to_string(i), CheckIdentity(lines[i], std::string())});
    }
    const ParsedPortSelector parsed = kelvrane::ParsePortSelector(lines[0]);
    if (!parsed.selector || parsed.selector->kind != PortSelector::Kind::SerialNumber) return 0;
    std::size_t having = 0;
    for (const kelvrane::PortIdentity& port : ports) {
        having += kelvrane::SameSerialNumber(parsed.selector->text, port.usb.serialNumber) &&
                          (parsed.selector->vendorId.empty() ||
                           (parsed.selector->vendorId == port.usb.vendorId &&
                            parsed.selector->productId == port.usb.productId))
                      ? 1u
                      : 0u;
    }
    const kelvrane::PortChoice choice = kelvrane::ChoosePortBySerial(*parsed.selector, ports);
    FUZZ_CHECK(!choice.line.empty(), "a choice without its line");
    FUZZ_CHECK((choice.outcome == kelvrane::PortChoice::Outcome::Found) == (having == 1),
               "a port chosen unless exactly one bridge has the serial number");
    if (choice.outcome == kelvrane::PortChoice::Outcome::Found) {
        bool named = false;
        for (const kelvrane::PortIdentity& port : ports) {
            named = named || (port.portName == choice.portName &&
                              kelvrane::SameSerialNumber(parsed.selector->text, port.usb.serialNumber) &&
                              choice.exact && choice.exact->vendorId == port.usb.vendorId &&
                              choice.exact->productId == port.usb.productId);
        }
        FUZZ_CHECK(named, "the port chosen is not the one with the serial number");
    }
    return 0;
}
