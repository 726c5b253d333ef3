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
    return a.kind == b.kind && a.text == b.text;
}

ParsedPortSelector ParsePortSelector(const std::string& argument) {
    if (argument.empty()) return Refused("The port name is empty.");
    if (!StartsWithSerialPrefix(argument)) return ParsedPortSelector{PortSelector{PortSelector::Kind::PortName, argument}, ""};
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
    return ParsedPortSelector{PortSelector{PortSelector::Kind::SerialNumber, serial}, ""};
}

std::string PortSelectorText(const PortSelector& selector) {
    return selector.kind == PortSelector::Kind::SerialNumber ? kSerialPrefix + selector.text : selector.text;
}

PortChoice ChoosePortBySerial(const std::string& serialNumber, const std::vector<PortIdentity>& ports) {
    const std::string named = kSerialPrefix + serialNumber;
    std::vector<std::string> matches;
    for (const PortIdentity& port : ports) {
        if (SameSerialNumber(serialNumber, port.usb.serialNumber)) matches.push_back(port.portName);
    }
    PortChoice choice;
    if (matches.empty()) {
        choice.outcome = PortChoice::Outcome::NoSuchBridge;
        choice.reason = "no present bridge has this serial number (/list /ids shows the serial numbers)";
        choice.line = named + ": " + choice.reason + ".";
    } else if (matches.size() > 1) {
        choice.outcome = PortChoice::Outcome::SameSerialNumber;
        choice.reason = "the bridges on " + JoinedNames(matches) +
                        " have this serial number, so it names no single port; name the port instead";
        choice.line = named + ": " + choice.reason + ".";
    } else {
        choice.outcome = PortChoice::Outcome::Found;
        choice.portName = matches.front();
        choice.line = named + " is " + choice.portName;
    }
    return choice;
}

}  // namespace kelvrane
