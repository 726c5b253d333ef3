#include "usb_identity.h"

#include <cstddef>
#include <vector>

namespace kelvrane {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Uppercase(std::string text) {
    for (char& c : text) c = UpperAscii(c);
    return text;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// The four hexadecimal digits after `prefix` (e.g. "VID_") in `field`, upper
// case; empty when the field is not exactly that.
std::string HexField(const std::string& field, const char* prefix) {
    const std::string wanted(prefix);
    const std::string upper = Uppercase(field);
    if (upper.size() != wanted.size() + 4 || upper.compare(0, wanted.size(), wanted) != 0)
        return std::string();
    for (std::size_t i = wanted.size(); i < upper.size(); ++i) {
        if (!IsHexDigit(upper[i])) return std::string();
    }
    return upper.substr(wanted.size());
}

// A USB device ID: USB\VID_vvvv&PID_pppp, optionally &MI_nn (a function of a
// composite device), split from the instance ID's last part.
struct UsbInstance {
    bool usb = false;
    bool function = false;  // &MI_nn
    std::string vendorId;
    std::string productId;
    std::string lastPart;
};

UsbInstance ReadUsbInstance(const std::string& instanceId) {
    UsbInstance instance;
    const std::vector<std::string> parts = Split(instanceId, '\\');
    if (parts.size() != 3 || Uppercase(parts[0]) != "USB") return instance;
    const std::vector<std::string> fields = Split(parts[1], '&');
    if (fields.size() < 2) return instance;
    instance.vendorId = HexField(fields[0], "VID_");
    instance.productId = HexField(fields[1], "PID_");
    if (instance.vendorId.empty() || instance.productId.empty()) return instance;
    for (std::size_t i = 2; i < fields.size(); ++i) {
        const std::string upper = Uppercase(fields[i]);
        if (upper.compare(0, 3, "MI_") == 0) instance.function = true;
    }
    instance.usb = true;
    instance.lastPart = parts[2];
    return instance;
}

// The last part of a USB instance ID when it is a serial number.
std::string SerialPart(const std::string& lastPart) {
    if (lastPart.empty() || lastPart.find('&') != std::string::npos) return std::string();
    return lastPart;
}

}  // namespace

UsbIdentity IdentifyUsbPort(const std::string& instanceId, const std::string& parentInstanceId) {
    UsbIdentity identity;
    const UsbInstance instance = ReadUsbInstance(instanceId);
    if (!instance.usb) return identity;
    identity.vendorId = instance.vendorId;
    identity.productId = instance.productId;
    if (!instance.function) {
        identity.serialNumber = SerialPart(instance.lastPart);
        return identity;
    }
    const UsbInstance parent = ReadUsbInstance(parentInstanceId);
    if (parent.usb && !parent.function && parent.vendorId == instance.vendorId &&
        parent.productId == instance.productId)
        identity.serialNumber = SerialPart(parent.lastPart);
    return identity;
}

bool SameSerialNumber(const std::string& a, const std::string& b) {
    if (a.empty() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    }
    return true;
}

}  // namespace kelvrane
