#include "port_selector.h"

#include <cstddef>

namespace kelvrane {

namespace {

const std::string kSerialPrefix = "serial:";

bool StartsWithSerialPrefix(const std::string& text) {
    if (text.size() < kSerialPrefix.size()) return false;
    for (std::size_t i = 0; i < kSerialPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kSerialPrefix[i]) return false;
    }
    return true;
}

bool SerialCharacter(char c) {
    return c > ' ' && c <= '~' && c != '\\' && c != ',' && c != '&';
}

bool HexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::string Uppercase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// "F055:4B56:" at the start of `text`, with something after it.
bool StartsWithMake(const std::string& text) {
    if (text.size() <= 10 || text[4] != ':' || text[9] != ':') return false;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u}) {
        if (!HexDigit(text[i])) return false;
    }
    return true;
}

std::string MakeText(const std::string& vendorId, const std::string& productId) {
    return vendorId + ":" + productId;
}

ParsedPortSelector Refused(std::string error) {
    ParsedPortSelector parsed;
    parsed.error = std::move(error);
    return parsed;
}

// "COM7", "COM7 and COM8", "COM7, COM8 and COM9".
std::string JoinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

bool operator==(const PortSelector& a, const PortSelector& b) {
    return a.kind == b.kind && a.text == b.text && a.vendorId == b.vendorId && a.productId == b.productId;
}

ParsedPortSelector ParsePortSelector(const std::string& argument) {
    if (argument.empty()) return Refused("The port name is empty.");
    if (!StartsWithSerialPrefix(argument)) return ParsedPortSelector{PortSelector{PortSelector::Kind::PortName, argument, "", ""}, ""};
    const std::string serial = argument.substr(kSerialPrefix.size());
    if (serial.empty())
        return Refused("\"" + argument + "\" needs the bridge's serial number after it, e.g. serial:ABC123.");
    if (serial.find('&') != std::string::npos)
        return Refused("\"" + argument +
                       "\" is no serial number: a part with & in it is made up by Windows for a bridge without one.");
    for (char c : serial) {
        if (!SerialCharacter(c))
            return Refused("\"" + argument +
                           "\" is no serial number: it may hold only printable characters other than blanks, \\ and commas.");
    }
    PortSelector selector{PortSelector::Kind::SerialNumber, serial, "", ""};
    if (StartsWithMake(serial)) {
        selector.vendorId = Uppercase(serial.substr(0, 4));
        selector.productId = Uppercase(serial.substr(5, 4));
        selector.text = serial.substr(10);
    }
    return ParsedPortSelector{selector, ""};
}

std::string PortSelectorText(const PortSelector& selector) {
    if (selector.kind != PortSelector::Kind::SerialNumber) return selector.text;
    if (selector.vendorId.empty()) return kSerialPrefix + selector.text;
    return kSerialPrefix + MakeText(selector.vendorId, selector.productId) + ":" + selector.text;
}

std::string PortSelectorKey(const PortSelector& selector) {
    if (selector.kind == PortSelector::Kind::SerialNumber) return Uppercase(PortSelectorText(selector));
    const std::string device = "\\\\.\\";
    const std::string& name = selector.text;
    return Uppercase(name.compare(0, device.size(), device) == 0 ? name.substr(device.size()) : name);
}

PortChoice ChoosePortBySerial(const PortSelector& selector, const std::vector<PortIdentity>& ports) {
    const std::string named = PortSelectorText(selector);
    std::vector<const PortIdentity*> matches;
    std::vector<std::string> otherMakes;  // "COM9 (F055:4B57)"
    for (const PortIdentity& port : ports) {
        if (!SameSerialNumber(selector.text, port.usb.serialNumber)) continue;
        if (selector.vendorId.empty() ||
            (selector.vendorId == port.usb.vendorId && selector.productId == port.usb.productId)) {
            matches.push_back(&port);
        } else {
            otherMakes.push_back(port.portName + " (" + MakeText(port.usb.vendorId, port.usb.productId) + ")");
        }
    }
    PortChoice choice;
    if (matches.empty() && !otherMakes.empty()) {
        choice.outcome = PortChoice::Outcome::OtherMake;
        choice.reason = (otherMakes.size() > 1 ? "the bridges on " : "the bridge on ") +
                        JoinedNames(otherMakes) + " ha" + (otherMakes.size() > 1 ? "ve" : "s") +
                        " this serial number but another make than " +
                        MakeText(selector.vendorId, selector.productId) + ": not this bridge";
        choice.line = named + ": " + choice.reason + ".";
    } else if (matches.empty()) {
        choice.outcome = PortChoice::Outcome::NoSuchBridge;
        choice.reason = "no present bridge has this serial number (/list /ids shows the serial numbers)";
        choice.line = named + ": " + choice.reason + ".";
    } else if (matches.size() > 1) {
        choice.outcome = PortChoice::Outcome::SameSerialNumber;
        std::vector<std::string> names;
        for (const PortIdentity* port : matches) names.push_back(port->portName);
        choice.reason = "the bridges on " + JoinedNames(names) +
                        " have this serial number, so it names no single port; name the port instead";
        choice.line = named + ": " + choice.reason + ".";
    } else {
        const PortIdentity& port = *matches.front();
        choice.outcome = PortChoice::Outcome::Found;
        choice.portName = port.portName;
        choice.exact = PortSelector{PortSelector::Kind::SerialNumber, port.usb.serialNumber, port.usb.vendorId,
                                    port.usb.productId};
        choice.line = named + " is " + choice.portName;
    }
    return choice;
}

}  // namespace kelvrane
