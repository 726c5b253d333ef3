#include "usb_identity.h"

#include <cstddef>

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
    const std::size_t first = instanceId.find('\\');
    const std::size_t second = first == std::string::npos ? first : instanceId.find('\\', first + 1);
    if (second == std::string::npos || instanceId.find('\\', second + 1) != std::string::npos ||
        Uppercase(instanceId.substr(0, first)) != "USB")
        return instance;
    // The device ID's fields: VID_vvvv, PID_pppp, then any others.
    std::size_t field = 0;
    for (std::size_t start = first + 1; start <= second; ++field) {
        std::size_t end = instanceId.find('&', start);
        if (end == std::string::npos || end > second) end = second;
        const std::string text = instanceId.substr(start, end - start);
        if (field == 0) instance.vendorId = HexField(text, "VID_");
        if (field == 1) instance.productId = HexField(text, "PID_");
        if (field > 1 && Uppercase(text.substr(0, 3)) == "MI_") instance.function = true;
        start = end + 1;
    }
    if (instance.vendorId.empty() || instance.productId.empty()) return instance;
    instance.usb = true;
    instance.lastPart = instanceId.substr(second + 1);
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
