#include <windows.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include "port_discovery.h"
#include "port_fixture.h"

namespace {

using kelvrane::DiscoverSerialPorts;
using kelvrane::PortDevice;
using kelvrane::PortDeviceDiscovery;
using kelvrane::DiscoverSerialPortDevices;
using kelvrane::PortDiscovery;

using DiscoveryTest = NoPortsFixture;

struct Scenario {
    const char* what;
    std::vector<sim::PortEntry> ports;
    std::vector<std::string> listed;
};

// Only a present port whose "PortName" is a plain string is listed; every
// other kind of port is registered before a good one, so that a kind that
// stops the discovery shows too.
TEST_F(DiscoveryTest, ListsExactlyThePresentPortsNamedByAPlainString) {
    const Scenario scenarios[] = {
        {"no ports", {}, {}},
        {"one port", {Port("P1", "COM21")}, {"COM21"}},
        {"expandable string",
         {WithType(Port("A", "COM22"), REG_EXPAND_SZ), Port("B", "COM21")},
         {"COM21"}},
        {"multi-string",
         {WithType(Port("A", "COM22"), REG_MULTI_SZ), Port("B", "COM21")},
         {"COM21"}},
        {"number", {WithType(Port("A", "COM2"), REG_DWORD), Port("B", "COM21")}, {"COM21"}},
        {"binary", {WithType(Port("A", "COM22"), REG_BINARY), Port("B", "COM21")}, {"COM21"}},
        {"missing value", {WithoutValue(Port("A", "COM22")), Port("B", "COM21")}, {"COM21"}},
        {"no hardware key", {WithoutKey(Port("A", "COM22")), Port("B", "COM21")}, {"COM21"}},
        {"interface not present", {NotPresent(Port("A", "COM22")), Port("B", "COM21")}, {"COM21"}},
        {"only ports that add nothing",
         {WithType(Port("A", "COM22"), REG_BINARY), WithoutKey(Port("B", "COM23")),
          NotPresent(Port("C", "COM24"))},
         {}},
        {"every kind together",
         {Port("A", "COM31"), WithType(Port("B", "COM32"), REG_EXPAND_SZ),
          WithoutValue(Port("C", "COM33")), Port("D", "COM34"), WithoutKey(Port("E", "COM35")),
          NotPresent(Port("F", "COM36")), Port("G", "COM37")},
         {"COM31", "COM34", "COM37"}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        ASSERT_NO_FATAL_FAILURE(RemoveAll());
        ASSERT_NO_FATAL_FAILURE(Register(scenario.ports));

        const PortDiscovery found = DiscoverSerialPorts();

        EXPECT_EQ(found.error, "");
        EXPECT_EQ(Sorted(found.names), Sorted(scenario.listed));

        // With the devices' IDs: the same ports, each with its own instance
        // ID; written straight into the registry, none has a location.
        const PortDeviceDiscovery devices = DiscoverSerialPortDevices();
        EXPECT_EQ(devices.error, "");
        std::vector<std::string> deviceNames;
        for (const PortDevice& port : devices.ports) {
            deviceNames.push_back(port.portName);
            for (const sim::PortEntry& entry : scenario.ports) {
                if (entry.portName == port.portName) {
                    EXPECT_EQ(port.instanceId, "ROOT\\PORTS\\" + entry.instanceName);
                }
            }
            EXPECT_EQ(port.location, "");
        }
        EXPECT_EQ(Sorted(deviceNames), Sorted(scenario.listed));
    }
}

TEST_F(DiscoveryTest, FindsEveryPortWhateverOrderTheyWereRegisteredIn) {
    ASSERT_NO_FATAL_FAILURE(Register({Port("ZULU", "COM3"), Port("ALPHA", "COM10"),
                                      Port("MIKE", "COM1"), Port("BRAVO", "COM2")}));

    const PortDiscovery found = DiscoverSerialPorts();

    EXPECT_EQ(found.error, "");
    EXPECT_EQ(Sorted(found.names), Sorted({"COM1", "COM10", "COM2", "COM3"}));
}

TEST_F(DiscoveryTest, NamesAreListedAsStored) {
    const std::vector<std::string> names = {"COM7",        "com8", "Modem port 2",
                                            "\\\\.\\COM9", "x",    std::string(200, 'N')};
    std::vector<sim::PortEntry> ports;
    for (size_t i = 0; i < names.size(); ++i)
        ports.push_back(Port("N" + std::to_string(i), names[i]));
    ASSERT_NO_FATAL_FAILURE(Register(ports));

    const PortDiscovery found = DiscoverSerialPorts();

    EXPECT_EQ(found.error, "");
    EXPECT_EQ(Sorted(found.names), Sorted(names));
}

// The longest device path among the present ports, as the system reports it.
size_t LongestInterfacePath() {
    static const GUID ports = {
        0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    HDEVINFO set =
        SetupDiGetClassDevsA(&ports, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return 0;
    size_t longest = 0;
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &ports, index, &iface);
         ++index) {
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &required, nullptr);
        // The size field precedes the path; the path ends with a zero.
        const size_t pathLength = required - sizeof(DWORD) - 1;
        if (required > sizeof(DWORD) && pathLength > longest) longest = pathLength;
    }
    SetupDiDestroyDeviceInfoList(set);
    return longest;
}

// The system caps instance ids at 199 characters (188 after ROOT\PORTS\),
// which gives a path of 242; the reference string takes it past 256.
TEST_F(DiscoveryTest, ListsAPortWithAnInterfacePathLongerThan256Characters) {
    const sim::PortEntry longPath =
        WithReference(Port("A" + std::string(187, 'L'), "COM41"), std::string(60, 'r'));
    ASSERT_NO_FATAL_FAILURE(Register({longPath, Port("B", "COM42"), Port("C", "COM43")}));
    ASSERT_GT(LongestInterfacePath(), 256u);

    const PortDiscovery found = DiscoverSerialPorts();

    EXPECT_EQ(found.error, "");
    EXPECT_EQ(Sorted(found.names), Sorted({"COM41", "COM42", "COM43"}));
}

// The name is read into a 256-byte buffer. A value that fills it without a
// terminating zero is skipped rather than cut to a name no port has; a value
// that ends within the buffer, terminated or not, is listed whole.
TEST_F(DiscoveryTest, PortNameFillingTheWholeBufferIsSkippedNotOverrun) {
    const std::string fits(255, 'F');
    const std::string fitsUnterminated(255, 'U');
    ASSERT_NO_FATAL_FAILURE(Register({
        Unterminated(Port("A", std::string(256, 'X'))),
        Port("B", fits),
        Unterminated(Port("C", fitsUnterminated)),
        Port("D", std::string(256, 'Y')),  // 257 bytes with its zero: too long
        Port("E", "COM5"),
    }));

    const PortDiscovery found = DiscoverSerialPorts();

    EXPECT_EQ(found.error, "");
    EXPECT_EQ(Sorted(found.names), Sorted({fits, fitsUnterminated, "COM5"}));
}

}  // namespace
