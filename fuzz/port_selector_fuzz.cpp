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
// picks a port exactly when one present bridge has it. The identities, the
// comparison of serial numbers and the port chosen are each checked against
// plain code written here from the documented rules, never against the
// functions under test; each present serial number is also tried against
// copies of itself with one character changed and with its case changed.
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

// The documented rules, written apart from the code under test.
char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool ModelSameSerial(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == by) {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    return parts;
}

std::string Folded(std::string text) {
    for (char& c : text) c = Fold(c);
    return text;
}

// "VID_" and four hexadecimal digits (any case): the digits in upper case, or empty.
std::string ModelHex(const std::string& field, const std::string& prefix) {
    const std::string upper = Folded(field);
    if (upper.size() != prefix.size() + 4 || upper.substr(0, prefix.size()) != prefix) return std::string();
    const std::string digits = upper.substr(prefix.size());
    return digits.find_first_not_of("0123456789ABCDEF") == std::string::npos ? digits : std::string();
}

// USB\VID_v&PID_p[&...]\LAST: vendor, product, whether a function (&MI_), last part.
struct ModelInstance {
    bool usb = false;
    bool function = false;
    std::string vendor, product, last;
};

ModelInstance ModelRead(const std::string& instanceId) {
    ModelInstance instance;
    const std::vector<std::string> parts = Split(instanceId, '\\');
    if (parts.size() != 3 || Folded(parts[0]) != "USB") return instance;
    const std::vector<std::string> fields = Split(parts[1], '&');
    instance.vendor = ModelHex(fields[0], "VID_");
    instance.product = fields.size() > 1 ? ModelHex(fields[1], "PID_") : std::string();
    if (instance.vendor.empty() || instance.product.empty()) return ModelInstance{};
    for (std::size_t i = 2; i < fields.size(); ++i) {
        if (Folded(fields[i].substr(0, 3)) == "MI_") instance.function = true;
    }
    instance.usb = true;
    instance.last = parts[2];
    return instance;
}

std::string ModelSerialOf(const std::string& last) {
    return last.find('&') == std::string::npos ? last : std::string();
}

kelvrane::UsbIdentity ModelIdentify(const std::string& instanceId, const std::string& parentId) {
    kelvrane::UsbIdentity identity;
    const ModelInstance own = ModelRead(instanceId);
    if (!own.usb) return identity;
    identity.vendorId = own.vendor;
    identity.productId = own.product;
    if (!own.function) {
        identity.serialNumber = ModelSerialOf(own.last);
    } else {
        const ModelInstance parent = ModelRead(parentId);
        if (parent.usb && !parent.function && parent.vendor == own.vendor && parent.product == own.product)
            identity.serialNumber = ModelSerialOf(parent.last);
    }
    return identity;
}

void CheckSameSerial(const std::string& a, const std::string& b) {
    FUZZ_CHECK(kelvrane::SameSerialNumber(a, b) == ModelSameSerial(a, b),
               "two serial numbers compared otherwise than character by character, case aside");
}

// The serial number with the character at `at` changed (to another that is
// not the same letter in the other case), and in the other case.
void CheckNearSerials(const std::string& serial, std::uint32_t at) {
    if (serial.empty()) return;
    std::string changed = serial;
    char& c = changed[at % changed.size()];
    c = Fold(c) == 'Q' ? 'Z' : 'Q';
    CheckSameSerial(serial, changed);
    std::string otherCase = serial;
    for (char& d : otherCase) {
        if (d >= 'a' && d <= 'z') d = Fold(d);
        else if (d >= 'A' && d <= 'Z') d = static_cast<char>(d - 'A' + 'a');
    }
    CheckSameSerial(serial, otherCase);
    CheckSameSerial(serial, serial + "0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> lines = Lines(data, size);
    CheckSelector(lines[0]);
    CheckIdentity(lines[1], lines[2]);

    const kelvrane::UsbIdentity first = kelvrane::IdentifyUsbPort(lines[1], lines[2]);
    const kelvrane::UsbIdentity firstModel = ModelIdentify(lines[1], lines[2]);
    FUZZ_CHECK(first.vendorId == firstModel.vendorId && first.productId == firstModel.productId &&
                   first.serialNumber == firstModel.serialNumber,
               "an instance ID read otherwise than its documented parts say");

    std::vector<kelvrane::PortIdentity> ports;
    for (std::size_t i = 1; i < lines.size() && ports.size() < 16; ++i) {
        const kelvrane::UsbIdentity identity = CheckIdentity(lines[i], std::string());
        const kelvrane::UsbIdentity model = ModelIdentify(lines[i], std::string());
        FUZZ_CHECK(identity.vendorId == model.vendorId && identity.productId == model.productId &&
                       identity.serialNumber == model.serialNumber,
                   "an instance ID read otherwise than its documented parts say");
        ports.push_back({"COM" + std::to_string(i), identity});
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
        CheckNearSerials(ports[i].usb.serialNumber, static_cast<std::uint32_t>(i * 7 + size));
        for (std::size_t j = 0; j < ports.size(); ++j) CheckSameSerial(ports[i].usb.serialNumber, ports[j].usb.serialNumber);
    }
    const ParsedPortSelector parsed = kelvrane::ParsePortSelector(lines[0]);
    if (!parsed.selector || parsed.selector->kind != PortSelector::Kind::SerialNumber) return 0;
    const std::string& wanted = parsed.selector->text;
    CheckNearSerials(wanted, static_cast<std::uint32_t>(size));
    // A present bridge with the serial number itself, and one that differs in
    // a single character, join the ports: the choice must tell them apart.
    if (size % 3 == 1) {
        std::string near = wanted;
        char& c = near[size % near.size()];
        c = Fold(c) == 'Q' ? 'Z' : 'Q';
        ports.push_back({"COM90", kelvrane::UsbIdentity{"F055", "4B56", near}});
        if (size % 2 == 0) ports.push_back({"COM91", kelvrane::UsbIdentity{"F055", "4B56", wanted}});
    }
    std::size_t having = 0;
    std::size_t otherMakes = 0;
    std::string havingPort;
    for (const kelvrane::PortIdentity& port : ports) {
        if (!ModelSameSerial(wanted, port.usb.serialNumber)) continue;
        // serial:VID:PID:TEXT names one make; another make's bridge is not it.
        if (!parsed.selector->vendorId.empty() &&
            (parsed.selector->vendorId != port.usb.vendorId || parsed.selector->productId != port.usb.productId)) {
            ++otherMakes;
            continue;
        }
        ++having;
        havingPort = port.portName;
    }
    const kelvrane::PortChoice choice = kelvrane::ChoosePortBySerial(*parsed.selector, ports);
    FUZZ_CHECK(!choice.line.empty(), "a choice without its line");
    FUZZ_CHECK((choice.outcome == kelvrane::PortChoice::Outcome::Found) == (having == 1),
               "a port chosen unless exactly one bridge has the serial number");
    FUZZ_CHECK((choice.outcome == kelvrane::PortChoice::Outcome::NoSuchBridge) == (having == 0 && otherMakes == 0),
               "no bridge named, though one has the serial number (or the other way round)");
    FUZZ_CHECK((choice.outcome == kelvrane::PortChoice::Outcome::OtherMake) == (having == 0 && otherMakes > 0),
               "only bridges of another make have the serial number, not said so");
    FUZZ_CHECK((choice.outcome == kelvrane::PortChoice::Outcome::SameSerialNumber) == (having > 1),
               "several bridges with the serial number, not said so");
    if (choice.outcome == kelvrane::PortChoice::Outcome::Found) {
        FUZZ_CHECK(choice.portName == havingPort, "the port chosen is not the one with the serial number");
    }
    return 0;
}
