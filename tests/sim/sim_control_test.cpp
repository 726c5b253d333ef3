// The control device through sim_client: plugging ports in, configuring,
// listing and pulling them out, and what it says when a request cannot be
// carried out.
#include "sim_test_fixture.h"

#include <algorithm>
#include <functional>

#include "port_discovery.h"

namespace simtest {
namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool Discovered(const std::string& name)
{
    kelvrane::PortDiscovery found = kelvrane::DiscoverSerialPorts();
    EXPECT_EQ(found.error, "");
    return Contains(found.names, name);
}

// Whether the device's instance is in the registry, present or not.
bool InstanceKeyExists(const std::string& name)
{
    const std::string path = "System\\CurrentControlSet\\Enum\\" + sim::DeviceInstanceId(name);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

class SimControlTest : public SimFixture {};

// Plugged in, the port is on the bus and discovery lists it as soon as the
// request returns; pulled out, it is gone from both, while its old instance
// stays in the registry.
TEST_F(SimControlTest, PluggedPortIsListedDiscoveredAndConfigured)
{
    sim::PortConfig config;
    config.chip = 0x0103;
    config.mode = sim::Mode::Delay;
    config.delayMs = 25;
    config.modem = sim::ModemMode::Late;
    config.bootMs = 1234;
    config.lateCommands = 7;
    AddPort("COM41", config);

    std::string error;
    auto names = client_.ListPorts(&error);
    ASSERT_TRUE(names) << error;
    EXPECT_TRUE(Contains(*names, "COM41"));
    EXPECT_TRUE(Discovered("COM41"));

    auto read = client_.GetPortConfig("COM41", &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->chip, 0x0103);
    EXPECT_EQ(read->mode, sim::Mode::Delay);
    EXPECT_EQ(read->delayMs, 25u);
    EXPECT_EQ(read->modem, sim::ModemMode::Late);
    EXPECT_EQ(read->bootMs, 1234u);
    EXPECT_EQ(read->lateCommands, 7u);

    ASSERT_TRUE(client_.RemovePort("COM41", &error)) << error;
    added_.clear();
    names = client_.ListPorts(&error);
    ASSERT_TRUE(names) << error;
    EXPECT_FALSE(Contains(*names, "COM41"));
    EXPECT_FALSE(Discovered("COM41"));
    EXPECT_TRUE(InstanceKeyExists("COM41")) << "the pulled bridge's instance stays, not present";
    EXPECT_EQ(OpenPort("COM41"), INVALID_HANDLE_VALUE);
}

const kelvrane::PortDevice* FindDevice(const std::vector<kelvrane::PortDevice>& ports, const std::string& name)
{
    for (const kelvrane::PortDevice& port : ports) {
        if (port.portName == name) return &port;
    }
    return nullptr;
}

// A bridge is a USB device to Wine: instance ID USB\VID_F055&PID_4B56\<serial
// number> (upper-cased), a child of the simulator's bus, with hardware IDs and
// a hub port as its location (the one it is told, or one by its slot);
// without a serial number its last part is made up, with '&'. The identity stays as plugged when the port is reconfigured.
TEST_F(SimControlTest, PluggedBridgeShowsItsUsbIdentityToDeviceSetup)
{
    sim::PortConfig withSerial;
    withSerial.serialNumber = "ser-43";
    withSerial.hubPort = 5;
    AddPort("COM43", withSerial);
    sim::PortConfig withoutSerial;
    withoutSerial.noSerial = true;
    withoutSerial.usbVendorId = 0x1209;
    withoutSerial.usbProductId = 0x0001;
    AddPort("COM44", withoutSerial);
    AddPort("COM45");

    const kelvrane::PortDeviceDiscovery found = kelvrane::DiscoverSerialPortDevices();
    ASSERT_EQ(found.error, "");
    const kelvrane::PortDevice* serial = FindDevice(found.ports, "COM43");
    const kelvrane::PortDevice* none = FindDevice(found.ports, "COM44");
    const kelvrane::PortDevice* byDefault = FindDevice(found.ports, "COM45");
    ASSERT_TRUE(serial && none && byDefault);
    EXPECT_EQ(serial->instanceId, "USB\\VID_F055&PID_4B56\\SER-43");
    // Wine 8's CM_Get_Parent is a stub: the parent is not known here (the
    // composite rule that needs it is shown natively, usb_identity_test).
    EXPECT_EQ(serial->parentInstanceId, "");
    EXPECT_EQ(serial->hardwareId, "USB\\VID_F055&PID_4B56&REV_0100");
    EXPECT_EQ(serial->location, "Port_#0005.Hub_#0001");
    EXPECT_EQ(byDefault->instanceId, sim::DeviceInstanceId("COM45"));
    EXPECT_EQ(byDefault->instanceId, "USB\\VID_F055&PID_4B56\\KELVCOM45");
    EXPECT_EQ(none->hardwareId, "USB\\VID_1209&PID_0001&REV_0100");
    const std::string prefix = "USB\\VID_1209&PID_0001\\5&1A2B3C4D&0&";
    EXPECT_EQ(none->instanceId.compare(0, prefix.size(), prefix), 0) << none->instanceId;
    for (const kelvrane::PortDevice* port : {serial, none, byDefault}) {
        SCOPED_TRACE(port->portName);
        EXPECT_EQ(port->location.size(), std::string("Port_#0001.Hub_#0001").size()) << port->location;
        EXPECT_EQ(port->location.compare(0, 6, "Port_#"), 0) << port->location;
        // The made-up instance ID ends in the same hub port number.
        if (port == none) {
            EXPECT_EQ(port->instanceId.back(), port->location[9]) << port->location;
        }
    }

    std::string error;
    sim::PortConfig changed;
    changed.chip = 0x0001;
    ASSERT_TRUE(client_.SetPortConfig("COM43", changed, &error)) << error;
    auto read = client_.GetPortConfig("COM43", &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->serialNumber, "ser-43");
    EXPECT_EQ(read->chip, 0x0001);
    read = client_.GetPortConfig("COM44", &error);
    ASSERT_TRUE(read) << error;
    EXPECT_TRUE(read->noSerial);
    EXPECT_EQ(read->usbVendorId, 0x1209);

    // A serial number no instance ID can end in is refused.
    for (const char* bad : {"A B", "A&B", "A\\B", "A,B", "0123456789012345678901234567890123"}) {
        SCOPED_TRACE(bad);
        sim::PortConfig config;
        config.serialNumber = bad;
        EXPECT_FALSE(client_.AddPort("COM46", config, &error));
        EXPECT_FALSE(Discovered("COM46"));
    }
    sim::PortConfig farHub;
    farHub.hubPort = 10000;
    EXPECT_FALSE(client_.AddPort("COM46", farHub, &error));
}

TEST_F(SimControlTest, FailuresNameWhatFailedAndWhy)
{
    AddPort("COM42");
    struct Case {
        const char* what;
        std::function<bool(std::string*)> call;
        const char* mentions;
    };
    const Case cases[] = {
        {"second port of the same name",
         [&](std::string* e) { return client_.AddPort("COM42", {}, e); }, "COM42"},
        {"unknown port", [&](std::string* e) { return client_.RemovePort("COM99", e); }, "COM99"},
        {"unknown port's records", [&](std::string* e) { return client_.ReadEvents("COM98", e).has_value(); },
         "COM98"},
        {"name too long",
         [&](std::string* e) { return client_.AddPort("COM123456789012345", {}, e); }, "COM123456789012345"},
        {"name with a path character",
         [&](std::string* e) { return client_.AddPort("COM\\5", {}, e); }, "COM\\5"},
        {"mode out of range",
         [&](std::string* e) {
             sim::PortConfig bad;
             bad.mode = static_cast<sim::Mode>(99);
             return client_.SetPortConfig("COM42", bad, e);
         },
         "COM42"},
        {"modem mode out of range",
         [&](std::string* e) {
             sim::PortConfig bad;
             bad.modem = static_cast<sim::ModemMode>(99);
             return client_.SetPortConfig("COM42", bad, e);
         },
         "COM42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(c.call(&error));
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
    // The failed requests left the existing port as it was.
    std::string error;
    auto config = client_.GetPortConfig("COM42", &error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->mode, sim::Mode::Normal);
}

TEST_F(SimControlTest, RequestsBeforeOpeningTheControlDeviceFail)
{
    sim::Client closed;
    std::string error;
    EXPECT_FALSE(closed.AddPort("COM43", {}, &error));
    EXPECT_NE(error.find("not open"), std::string::npos) << error;
}

TEST_F(SimControlTest, ScopedPortLivesAsLongAsItsObject)
{
    std::string error;
    {
        sim::ScopedPort port(client_, "COM44", {});
        ASSERT_TRUE(port.ok()) << port.error();
        Handle handle(OpenPort("COM44"));
        EXPECT_TRUE(handle.valid());
    }
    auto names = client_.ListPorts(&error);
    ASSERT_TRUE(names) << error;
    EXPECT_FALSE(Contains(*names, "COM44"));
}

}  // namespace
}  // namespace simtest
