// What a serial port's device instance ID says about the USB bridge behind
// it: its vendor and product IDs and its serial number. Free of windows.h:
// it is also built natively and tested there (native/).
#pragma once

#include <string>

namespace kelvrane {

struct UsbIdentity {
    std::string vendorId;      // four hexadecimal digits, upper case; empty when not USB
    std::string productId;     // likewise
    std::string serialNumber;  // as Windows wrote it (upper case); empty when none
};

// The identity of the port whose instance ID is `instanceId` (e.g.
// USB\VID_F055&PID_4B56\ABC123), with `parentInstanceId` the instance ID of
// its parent device (empty when unknown). The serial number is the last part
// of a USB instance ID; a last part with '&' in it was made up by Windows for
// a bridge without one and is no serial number. A function of a composite
// device (USB\VID_v&PID_p&MI_nn\...) takes the serial number of its parent
// when the parent is the USB device USB\VID_v&PID_p\SERIAL itself.
UsbIdentity IdentifyUsbPort(const std::string& instanceId, const std::string& parentInstanceId);

// True when `a` and `b` are the same serial number. Windows upper-cases
// instance IDs, so a serial number is compared without regard to ASCII case;
// an empty one matches nothing.
bool SameSerialNumber(const std::string& a, const std::string& b);

}  // namespace kelvrane
