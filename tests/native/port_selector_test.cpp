// A port named on the command line: COM name or serial:TEXT, its refusals,
// the text written back, and which present port a serial number picks.
#include "port_selector.h"

#include <gtest/gtest.h>

namespace kelvrane {
namespace {

PortSelector Name(const char* text) { return PortSelector{PortSelector::Kind::PortName, text}; }
PortSelector Serial(const char* text) { return PortSelector{PortSelector::Kind::SerialNumber, text}; }

struct SelectorRow {
    const char* argument;
    PortSelector selector;
};

TEST(PortSelectorTest, ArgumentsNameAPortOrASerialNumber) {
    const SelectorRow rows[] = {
        {"COM5", Name("COM5")},
        {"com12", Name("com12")},
        {"\\\\.\\COM5", Name("\\\\.\\COM5")},
        {"COM 5", Name("COM 5")},
        {"serial", Name("serial")},
        {"serial-ABC", Name("serial-ABC")},
        {"serial:ABC123", Serial("ABC123")},
        {"SERIAL:abc123", Serial("abc123")},
        {"Serial:A-B_C.1~!", Serial("A-B_C.1~!")},
        {"serial:serial:X", Serial("serial:X")},
    };
    for (const SelectorRow& row : rows) {
        SCOPED_TRACE(row.argument);
        const ParsedPortSelector parsed = ParsePortSelector(row.argument);
        ASSERT_TRUE(parsed.selector.has_value()) << parsed.error;
        EXPECT_TRUE(*parsed.selector == row.selector);
        // Written back, it parses to itself.
        const ParsedPortSelector again = ParsePortSelector(PortSelectorText(*parsed.selector));
        ASSERT_TRUE(again.selector.has_value());
        EXPECT_TRUE(*again.selector == *parsed.selector);
    }
}

struct RefusedRow {
    const char* argument;
    const char* error;
};

TEST(PortSelectorTest, RefusedArgumentsSayWhy) {
    const char* const kNoSerial = "\" is no serial number: it may hold only printable characters other than blanks, \\ and commas.";
    const RefusedRow rows[] = {
        {"", "The port name is empty."},
        {"serial:", "\"serial:\" needs the bridge's serial number after it, e.g. serial:ABC123."},
        {"SERIAL:", "\"SERIAL:\" needs the bridge's serial number after it, e.g. serial:ABC123."},
        {"serial:5&1F3A2B7&0&3",
         "\"serial:5&1F3A2B7&0&3\" is no serial number: a part with & in it is made up by Windows for a bridge without one."},
        {"serial:AB C", nullptr},
        {"serial:AB\\C", nullptr},
        {"serial:AB,C", nullptr},
        {"serial:AB\tC", nullptr},
        {"serial:\xC4", nullptr},
    };
    for (const RefusedRow& row : rows) {
        SCOPED_TRACE(row.argument);
        const ParsedPortSelector parsed = ParsePortSelector(row.argument);
        EXPECT_FALSE(parsed.selector.has_value());
        // nullptr: the sentence for a character no serial number holds.
        const std::string expected = row.error != nullptr ? std::string(row.error)
                                                          : "\"" + std::string(row.argument) + kNoSerial;
        EXPECT_EQ(parsed.error, expected);
    }
}

PortIdentity Port(const char* name, const char* serial) {
    PortIdentity port;
    port.portName = name;
    port.usb.vendorId = "F055";
    port.usb.productId = "4B56";
    port.usb.serialNumber = serial;
    return port;
}

TEST(PortSelectorTest, ASerialNumberPicksOnePresentPort) {
    const std::vector<PortIdentity> ports = {Port("COM7", "ABC123"), Port("COM8", ""),
                                             Port("COM9", "DUP1"), Port("COM10", "dup1"),
                                             Port("COM11", "XYZ")};
    const PortChoice found = ChoosePortBySerial("abc123", ports);
    EXPECT_EQ(found.outcome, PortChoice::Outcome::Found);
    EXPECT_EQ(found.portName, "COM7");
    EXPECT_EQ(found.line, "serial:abc123 is COM7");

    const PortChoice missing = ChoosePortBySerial("ABC12", ports);
    EXPECT_EQ(missing.outcome, PortChoice::Outcome::NoSuchBridge);
    EXPECT_EQ(missing.portName, "");
    EXPECT_EQ(missing.line,
              "serial:ABC12: no present bridge has this serial number (/list /ids shows the serial numbers).");

    const PortChoice twice = ChoosePortBySerial("DUP1", ports);
    EXPECT_EQ(twice.outcome, PortChoice::Outcome::SameSerialNumber);
    EXPECT_EQ(twice.portName, "");
    EXPECT_EQ(twice.line,
              "serial:DUP1: the bridges on COM9 and COM10 have this serial number, so it names no single "
              "port; name the port instead.");

    std::vector<PortIdentity> three = ports;
    three.push_back(Port("COM3", "DUP1"));
    EXPECT_NE(ChoosePortBySerial("DUP1", three).line.find("on COM9, COM10 and COM3 have"), std::string::npos);

    // Serial numbers of one length and first character are told apart.
    std::vector<PortIdentity> alike = {Port("COM4", "ABD123"), Port("COM5", "ABC124"), Port("COM7", "ABC123")};
    EXPECT_EQ(ChoosePortBySerial("abc123", alike).portName, "COM7");

    // A bridge without a serial number is never picked.
    EXPECT_EQ(ChoosePortBySerial("", ports).outcome, PortChoice::Outcome::NoSuchBridge);
    EXPECT_EQ(ChoosePortBySerial("x", {}).outcome, PortChoice::Outcome::NoSuchBridge);
}

}  // namespace
}  // namespace kelvrane
