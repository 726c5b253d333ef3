// A port named on the command line: COM name or serial:TEXT, its refusals,
// the text written back, and which present port a serial number picks.
#include "port_selector.h"

#include <gtest/gtest.h>

namespace kelvrane {
namespace {

PortSelector Name(const char* text) { return PortSelector{PortSelector::Kind::PortName, text, "", ""}; }
PortSelector Serial(const char* text) { return PortSelector{PortSelector::Kind::SerialNumber, text, "", ""}; }
PortSelector Exact(const char* vendorId, const char* productId, const char* text) {
    return PortSelector{PortSelector::Kind::SerialNumber, text, vendorId, productId};
}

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
        // The make as /list /ids shows it, in either case.
        {"serial:F055:4B56:A9XY01", Exact("F055", "4B56", "A9XY01")},
        {"serial:f055:4b57:a9xy01", Exact("F055", "4B57", "a9xy01")},
        {"serial:0403:6001:A:B", Exact("0403", "6001", "A:B")},
        // Not four hexadecimal digits each, or nothing after: all serial number.
        {"serial:F055:4B56:", Serial("F055:4B56:")},
        {"serial:F055:4B5G:X", Serial("F055:4B5G:X")},
        {"serial:F05:4B56:X", Serial("F05:4B56:X")},
        {"serial:F055-4B56:X", Serial("F055-4B56:X")},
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

PortIdentity Port(const char* name, const char* serial, const char* productId = "4B56") {
    PortIdentity port;
    port.portName = name;
    port.usb.vendorId = "F055";
    port.usb.productId = productId;
    port.usb.serialNumber = serial;
    return port;
}

struct KeyRow {
    const char* argument;
    const char* key;
};

// Both sides of a request name the same port alike however it was typed.
TEST(PortSelectorTest, AKeyNamesThePortHoweverItWasTyped) {
    const KeyRow rows[] = {
        {"COM5", "COM5"},
        {"com5", "COM5"},
        {"\\\\.\\com12", "COM12"},
        {"serial:a9xy01", "SERIAL:A9XY01"},
        {"SERIAL:A9xy01", "SERIAL:A9XY01"},
        {"serial:f055:4b56:a9xy01", "SERIAL:F055:4B56:A9XY01"},
    };
    for (const KeyRow& row : rows) {
        SCOPED_TRACE(row.argument);
        const ParsedPortSelector parsed = ParsePortSelector(row.argument);
        ASSERT_TRUE(parsed.selector.has_value()) << parsed.error;
        EXPECT_EQ(PortSelectorKey(*parsed.selector), row.key);
    }
}

TEST(PortSelectorTest, ASerialNumberPicksOnePresentPort) {
    const std::vector<PortIdentity> ports = {Port("COM7", "ABC123"), Port("COM8", ""),
                                             Port("COM9", "DUP1"), Port("COM10", "dup1"),
                                             Port("COM11", "XYZ")};
    const PortChoice found = ChoosePortBySerial(Serial("abc123"), ports);
    EXPECT_EQ(found.outcome, PortChoice::Outcome::Found);
    EXPECT_EQ(found.portName, "COM7");
    EXPECT_EQ(found.line, "serial:abc123 is COM7");
    // The bridge found, named exactly: what a watch keeps following.
    ASSERT_TRUE(found.exact.has_value());
    EXPECT_EQ(PortSelectorText(*found.exact), "serial:F055:4B56:ABC123");

    const PortChoice missing = ChoosePortBySerial(Serial("ABC12"), ports);
    EXPECT_EQ(missing.outcome, PortChoice::Outcome::NoSuchBridge);
    EXPECT_EQ(missing.portName, "");
    EXPECT_EQ(missing.line,
              "serial:ABC12: no present bridge has this serial number (/list /ids shows the serial numbers).");
    // For a line that names the port itself.
    EXPECT_EQ(missing.reason, "no present bridge has this serial number (/list /ids shows the serial numbers)");

    const PortChoice twice = ChoosePortBySerial(Serial("DUP1"), ports);
    EXPECT_EQ(twice.outcome, PortChoice::Outcome::SameSerialNumber);
    EXPECT_EQ(twice.portName, "");
    EXPECT_EQ(twice.line,
              "serial:DUP1: the bridges on COM9 and COM10 have this serial number, so it names no single "
              "port; name the port instead.");

    std::vector<PortIdentity> three = ports;
    three.push_back(Port("COM3", "DUP1"));
    EXPECT_NE(ChoosePortBySerial(Serial("DUP1"), three).line.find("on COM9, COM10 and COM3 have"), std::string::npos);

    // Serial numbers of one length and first character are told apart.
    std::vector<PortIdentity> alike = {Port("COM4", "ABD123"), Port("COM5", "ABC124"), Port("COM7", "ABC123")};
    EXPECT_EQ(ChoosePortBySerial(Serial("abc123"), alike).portName, "COM7");

    // A bridge without a serial number is never picked.
    EXPECT_EQ(ChoosePortBySerial(Serial(""), ports).outcome, PortChoice::Outcome::NoSuchBridge);
    EXPECT_EQ(ChoosePortBySerial(Serial("x"), {}).outcome, PortChoice::Outcome::NoSuchBridge);
}

struct MakeRow {
    const char* argument;
    PortChoice::Outcome outcome;
    const char* portOrLine;  // the port found, or the line saying why not
};

// A bridge of another make with the same serial number is another bridge:
// serial:VID:PID:TEXT picks only its own make's, serial:TEXT any make's.
TEST(PortSelectorTest, TheMakeTellsBridgesWithOneSerialNumberApart) {
    const std::vector<PortIdentity> ports = {Port("COM7", "A9XY01"), Port("COM9", "B7", "4B57"),
                                             Port("COM10", "TWIN"), Port("COM11", "TWIN", "4B57"),
                                             Port("COM12", "B7", "4B58")};
    const MakeRow rows[] = {
        {"serial:F055:4B56:A9XY01", PortChoice::Outcome::Found, "COM7"},
        {"serial:f055:4b56:a9xy01", PortChoice::Outcome::Found, "COM7"},
        {"serial:F055:4B57:TWIN", PortChoice::Outcome::Found, "COM11"},
        {"serial:F055:4B56:TWIN", PortChoice::Outcome::Found, "COM10"},
        {"serial:TWIN", PortChoice::Outcome::SameSerialNumber,
         "serial:TWIN: the bridges on COM10 and COM11 have this serial number, so it names no single port; "
         "name the port instead."},
        {"serial:F055:4B57:A9XY01", PortChoice::Outcome::OtherMake,
         "serial:F055:4B57:A9XY01: the bridge on COM7 (F055:4B56) has this serial number but another make "
         "than F055:4B57: not this bridge."},
        {"serial:F055:4B56:B7", PortChoice::Outcome::OtherMake,
         "serial:F055:4B56:B7: the bridges on COM9 (F055:4B57) and COM12 (F055:4B58) have this serial "
         "number but another make than F055:4B56: not this bridge."},
        {"serial:0403:6001:NONE", PortChoice::Outcome::NoSuchBridge,
         "serial:0403:6001:NONE: no present bridge has this serial number (/list /ids shows the serial "
         "numbers)."},
    };
    for (const MakeRow& row : rows) {
        SCOPED_TRACE(row.argument);
        const ParsedPortSelector parsed = ParsePortSelector(row.argument);
        ASSERT_TRUE(parsed.selector.has_value()) << parsed.error;
        const PortChoice choice = ChoosePortBySerial(*parsed.selector, ports);
        EXPECT_EQ(choice.outcome, row.outcome);
        if (row.outcome == PortChoice::Outcome::Found) {
            EXPECT_EQ(choice.portName, row.portOrLine);
        } else {
            EXPECT_EQ(choice.portName, "");
            EXPECT_EQ(choice.line, row.portOrLine);
        }
    }
}

}  // namespace
}  // namespace kelvrane
