// The bridge's identity read from a port's device instance ID: vendor and
// product IDs, and the serial number by the rule pyserial follows on Windows.
#include "usb_identity.h"

#include <gtest/gtest.h>

namespace kelvrane {
namespace {

struct IdentityRow {
    const char* instanceId;
    const char* parentInstanceId;
    const char* vendorId;
    const char* productId;
    const char* serialNumber;
};

TEST(UsbIdentityTest, InstanceIdsGiveTheirBridge) {
    const IdentityRow rows[] = {
        // A bridge with a serial number: the last part.
        {"USB\\VID_F055&PID_4B56\\ABC123", "", "F055", "4B56", "ABC123"},
        {"usb\\vid_0403&pid_6001\\a9xy01", "", "0403", "6001", "a9xy01"},
        {"USB\\VID_F055&PID_4B56&REV_0100\\ABC123", "", "F055", "4B56", "ABC123"},
        // Made up by Windows for a bridge without one (or with a duplicate).
        {"USB\\VID_F055&PID_4B56\\5&1F3A2B7&0&3", "", "F055", "4B56", ""},
        {"USB\\VID_F055&PID_4B56\\", "", "F055", "4B56", ""},
        // A function of a composite device: its parent's serial number.
        {"USB\\VID_F055&PID_4B56&MI_01\\6&2C1A&0&0001", "USB\\VID_F055&PID_4B56\\DUAL01", "F055", "4B56",
         "DUAL01"},
        {"USB\\VID_F055&PID_4B56&MI_00\\6&2C1A&0&0000", "USB\\VID_F055&PID_4B56\\5&77&0&2", "F055",
         "4B56", ""},
        // ...only when the parent is that USB device itself.
        {"USB\\VID_F055&PID_4B56&MI_00\\6&2C1A&0&0000", "USB\\VID_F055&PID_4B57\\DUAL01", "F055", "4B56",
         ""},
        {"USB\\VID_F055&PID_4B56&MI_00\\6&2C1A&0&0000", "USB\\ROOT_HUB30\\4&1&0&0", "F055", "4B56", ""},
        {"USB\\VID_F055&PID_4B56&MI_00\\6&2C1A&0&0000", "ROOT\\KELVSIM\\0000", "F055", "4B56", ""},
        {"USB\\VID_F055&PID_4B56&MI_00\\6&2C1A&0&0000", "", "F055", "4B56", ""},
        {"USB\\VID_F055&PID_4B56&MI_00\\SERIALISH", "USB\\VID_F055&PID_4B56&MI_00\\SERIALISH", "F055",
         "4B56", ""},
        // Not a USB port: nothing.
        {"ACPI\\PNP0501\\1", "ACPI\\PNP0A08\\0", "", "", ""},
        {"FTDIBUS\\VID_0403+PID_6001+A9XY01A\\0000", "USB\\VID_0403&PID_6001\\A9XY01", "", "", ""},
        {"KELVSIM\\UART\\COM5", "ROOT\\KELVSIM\\0000", "", "", ""},
        {"USB\\VID_F05&PID_4B56\\ABC", "", "", "", ""},
        {"USB\\VID_F05G&PID_4B56\\ABC", "", "", "", ""},
        {"USB\\PID_4B56&VID_F055\\ABC", "", "", "", ""},
        {"USB\\VID_F055&PID_4B56\\A\\B", "", "", "", ""},
        {"USB\\VID_F055\\ABC", "", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const IdentityRow& row : rows) {
        SCOPED_TRACE(std::string(row.instanceId) + " under " + row.parentInstanceId);
        const UsbIdentity identity = IdentifyUsbPort(row.instanceId, row.parentInstanceId);
        EXPECT_EQ(identity.vendorId, row.vendorId);
        EXPECT_EQ(identity.productId, row.productId);
        EXPECT_EQ(identity.serialNumber, row.serialNumber);
    }
}

TEST(UsbIdentityTest, SerialNumbersCompareWithoutCase) {
    EXPECT_TRUE(SameSerialNumber("ABC123", "abc123"));
    EXPECT_TRUE(SameSerialNumber("a-b_c.1", "A-B_C.1"));
    EXPECT_FALSE(SameSerialNumber("ABC123", "ABC1234"));
    EXPECT_FALSE(SameSerialNumber("ABC123", "ABC12"));
    // Of one length and first character, differing further on.
    EXPECT_FALSE(SameSerialNumber("ABC123", "ABD123"));
    EXPECT_FALSE(SameSerialNumber("ABC123", "abc124"));
    EXPECT_FALSE(SameSerialNumber("", ""));  // no serial number matches nothing
    EXPECT_FALSE(SameSerialNumber("\xC4", "\xE4"));  // only ASCII letters fold
}

}  // namespace
}  // namespace kelvrane
