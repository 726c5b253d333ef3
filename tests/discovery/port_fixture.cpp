/*
 * Gives each discovery test a prefix with no registered ports and puts the ports it had back
 * afterwards, and supplies builders for PortEntry values and a direct reader of interface keys.
 * SetUp reads every entry into saved_ before RemoveAll clears them, and TearDown restores only
 * when that read succeeded, first clearing whatever the test left. The builders take an entry by
 * value and return a changed copy, so they nest around Port.
 */
#include "port_fixture.h"

#include <algorithm>
#include <cstring>
#include <utility>

void NoPortsFixture::SetUp() {
    std::string error;
    // Reading must come before RemoveAll; if it fails, saved_ok_ stays false and TearDown touches
    // nothing.
    ASSERT_TRUE(sim::RegisteredPortEntries(&saved_, &error)) << error;
    saved_ok_ = true;
    ASSERT_NO_FATAL_FAILURE(RemoveAll());
}

void NoPortsFixture::TearDown() {
    // Without a record of what was there, removing anything would lose it.
    if (!saved_ok_) return;
    std::string error;
    EXPECT_TRUE(sim::UnregisterAllPorts(&error)) << error;
    // EXPECT rather than ASSERT, so one refused entry does not stop the rest from being put back.
    for (const sim::PortEntry& entry : saved_)
        EXPECT_TRUE(sim::RegisterPort(entry, &error)) << entry.instanceName << ": " << error;
}

void NoPortsFixture::Register(const std::vector<sim::PortEntry>& entries) {
    for (const sim::PortEntry& entry : entries) {
        std::string error;
        // A fatal failure here returns only from Register, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(sim::RegisterPort(entry, &error)) << entry.instanceName << ": " << error;
    }
}

void NoPortsFixture::RemoveAll() {
    std::string error;
    ASSERT_TRUE(sim::UnregisterAllPorts(&error)) << error;
    ASSERT_TRUE(sim::RegisteredPorts().empty());
}

// Every field other than the two names keeps its PortEntry default.
sim::PortEntry Port(const std::string& instance, const std::string& name) {
    sim::PortEntry entry;
    entry.instanceName = instance;
    entry.portName = name;
    return entry;
}

sim::PortEntry WithType(sim::PortEntry entry, DWORD type) {
    entry.valueType = type;
    return entry;
}

sim::PortEntry WithoutValue(sim::PortEntry entry) {
    entry.withValue = false;
    return entry;
}

sim::PortEntry WithoutKey(sim::PortEntry entry) {
    entry.withKey = false;
    return entry;
}

sim::PortEntry NotPresent(sim::PortEntry entry) {
    entry.present = false;
    return entry;
}

sim::PortEntry Unterminated(sim::PortEntry entry) {
    entry.terminated = false;
    return entry;
}

sim::PortEntry WithReference(sim::PortEntry entry, const std::string& reference) {
    entry.referenceString = reference;
    return entry;
}

std::vector<std::string> InterfaceKeyInstances() {
    std::vector<std::string> instances;
    HKEY classKey = nullptr;
    // If the class key cannot be opened, the result is an empty list.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                      "System\\CurrentControlSet\\Control\\DeviceClasses\\"
                      "{4d36e978-e325-11ce-bfc1-08002be10318}",
                      0, KEY_READ, &classKey) != ERROR_SUCCESS)
        return instances;
    // The loop stops at the first index RegEnumKeyExA does not return successfully.
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(classKey, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        char instance[256] = {};
        DWORD size = sizeof instance;
        // The zeroed buffer stays empty if the value is missing, so that subkey never matches the
        // prefix below.
        RegGetValueA(classKey, name, "DeviceInstance", RRF_RT_REG_SZ, nullptr, instance, &size);
        // The prefix "ROOT\PORTS\" is 11 characters, compared without regard to case.
        if (_strnicmp(instance, "ROOT\\PORTS\\", 11) == 0) instances.emplace_back(instance);
    }
    RegCloseKey(classKey);
    return instances;
}

// Takes a copy, so lists can be compared regardless of enumeration order without changing the
// caller's vector.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}
