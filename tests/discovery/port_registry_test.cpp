// What the port registry promises beyond what discovery already shows: ports
// go away completely, a refused port leaves nothing, and a port read back can
// be made again.
#include <string>
#include <vector>

#include "port_discovery.h"
#include "port_fixture.h"

namespace {

using kelvrane::DiscoverSerialPorts;
using kelvrane::PortDiscovery;

using PortRegistryTest = NoPortsFixture;

// The longest instance name the system accepts below ROOT\PORTS.
const std::string kLongestInstance(188, 'Q');

TEST_F(PortRegistryTest, UnregisterPortRemovesThatPortAndItsInterfaceOnly) {
    // A short name and the longest accepted one, so removal is also checked at the length limit.
    for (const std::string& victim : {std::string("MIDDLE"), kLongestInstance}) {
        // The size is traced rather than the name, which would be 188 characters long.
        SCOPED_TRACE(victim.size());
        // Each round starts empty, because the previous round left FIRST and LAST registered.
        ASSERT_NO_FATAL_FAILURE(RemoveAll());
        ASSERT_NO_FATAL_FAILURE(
            Register({Port("FIRST", "COM61"), Port(victim, "COM62"), Port("LAST", "COM63")}));
        // One interface key per port beforehand, so the later check shows that only the victim's
        // went.
        ASSERT_EQ(InterfaceKeyInstances().size(), 3u);

        std::string error;
        ASSERT_TRUE(sim::UnregisterPort(victim, &error)) << error;

        EXPECT_EQ(Sorted(sim::RegisteredPorts()), Sorted({"FIRST", "LAST"}));
        EXPECT_EQ(Sorted(InterfaceKeyInstances()),
                  Sorted({"ROOT\\PORTS\\FIRST", "ROOT\\PORTS\\LAST"}));
        // Discovery must agree: COM62 disappears along with its entry and its interface.
        EXPECT_EQ(Sorted(DiscoverSerialPorts().names), Sorted({"COM61", "COM63"}));
    }
}

TEST_F(PortRegistryTest, UnregisteringAPortThatIsNotThereSucceeds) {
    ASSERT_NO_FATAL_FAILURE(Register({Port("KEPT", "COM64")}));
    std::string error;
    // Removing an absent instance counts as success and leaves the other port in place.
    EXPECT_TRUE(sim::UnregisterPort("NEVER", &error)) << error;
    EXPECT_EQ(sim::RegisteredPorts(), std::vector<std::string>{"KEPT"});
}

TEST_F(PortRegistryTest, UnregisterAllLeavesNoPortAndNoInterface) {
    // A present port, a not-present one with the longest name, and one with no key but a reference
    // string: each kind must go.
    ASSERT_NO_FATAL_FAILURE(
        Register({Port("A", "COM65"), NotPresent(Port(kLongestInstance, "COM66")),
                  WithReference(WithoutKey(Port("C", "COM67")), "ref")}));
    std::string error;
    ASSERT_TRUE(sim::UnregisterAllPorts(&error)) << error;

    EXPECT_TRUE(sim::RegisteredPorts().empty());
    EXPECT_TRUE(InterfaceKeyInstances().empty());
}

TEST_F(PortRegistryTest, RefusedPortSaysWhyAndLeavesNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(Register({Port("TAKEN", "COM68")}));
    struct Case {
        const char* what;
        sim::PortEntry entry;
        const char* failingCall;
    };
    const Case cases[] = {
        {"instance id too long", Port(kLongestInstance + "Q", "COM69"), "SetupDiCreateDeviceInfoA"},
        {"instance already there", Port("TAKEN", "COM70"), "SetupDiCreateDeviceInfoA"},
        {"instance name with a separator", Port("A\\B", "COM71"), "instance name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(sim::RegisterPort(c.entry, &error));
        // The error must name the step that refused: the setup call, or the instance-name check
        // for the separator.
        EXPECT_NE(error.find(c.failingCall), std::string::npos) << error;

        // After each refusal, TAKEN alone remains in all three views: entries, interface keys and
        // discovery.
        EXPECT_EQ(sim::RegisteredPorts(), std::vector<std::string>{"TAKEN"});
        EXPECT_EQ(InterfaceKeyInstances(), std::vector<std::string>{"ROOT\\PORTS\\TAKEN"});
        EXPECT_EQ(DiscoverSerialPorts().names, std::vector<std::string>{"COM68"});
    }
}

// Compares what an entry makes; a value is irrelevant without a key, and the
// value's details without a value.
bool SameEntry(const sim::PortEntry& a, const sim::PortEntry& b) {
    const bool sameValue =
        a.portName == b.portName && a.valueType == b.valueType && a.terminated == b.terminated;
    // Value fields count only when both entries have a key and a value; for D, made WithoutKey,
    // portName is never compared.
    return a.instanceName == b.instanceName && a.present == b.present &&
           a.referenceString == b.referenceString && a.withKey == b.withKey &&
           (!a.withKey || (a.withValue == b.withValue && (!a.withValue || sameValue)));
}

// The fixture relies on this to give back the ports a prefix had.
TEST_F(PortRegistryTest, PortsReadBackAreMadeAgainAsTheyWere) {
    // One entry per builder, including a REG_DWORD value, a missing value, a missing key and a
    // 256-character unterminated name.
    const std::vector<sim::PortEntry> ports = {
        Port("A", "COM72"),
        WithType(Port("B", "COM2"), REG_DWORD),
        WithoutValue(Port("C", "")),
        WithoutKey(Port("D", "")),
        NotPresent(Port("E", "COM73")),
        WithReference(Port("F", "COM74"), "port"),
        Unterminated(Port("G", std::string(256, 'G'))),
    };
    ASSERT_NO_FATAL_FAILURE(Register(ports));
    const PortDiscovery before = DiscoverSerialPorts();

    std::vector<sim::PortEntry> read;
    std::string error;
    ASSERT_TRUE(sim::RegisteredPortEntries(&read, &error)) << error;
    ASSERT_EQ(read.size(), ports.size());
    for (const sim::PortEntry& port : ports) {
        SCOPED_TRACE(port.instanceName);
        int matches = 0;
        // Exactly one match per original, so no entry is lost or read back in another shape.
        for (const sim::PortEntry& entry : read) matches += SameEntry(entry, port) ? 1 : 0;
        EXPECT_EQ(matches, 1);
    }

    ASSERT_NO_FATAL_FAILURE(RemoveAll());
    // The ports are made again from the read entries alone, as TearDown does with saved_.
    ASSERT_NO_FATAL_FAILURE(Register(read));
    const PortDiscovery after = DiscoverSerialPorts();
    EXPECT_EQ(after.error, "");
    EXPECT_EQ(Sorted(after.names), Sorted(before.names));
}

}  // namespace
