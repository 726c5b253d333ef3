// A prefix with no serial ports for each test, and the ports it had before
// put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port_registry.h"

class NoPortsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers each entry; a failure is fatal for the test.
    static void Register(const std::vector<sim::PortEntry>& entries);
    // Back to no ports at all.
    static void RemoveAll();

private:
    std::vector<sim::PortEntry> saved_;
    bool saved_ok_ = false;
};

// A present port whose "PortName" is the plain string `name`.
sim::PortEntry Port(const std::string& instance, const std::string& name);
sim::PortEntry WithType(sim::PortEntry entry, DWORD type);
sim::PortEntry WithoutValue(sim::PortEntry entry);
sim::PortEntry WithoutKey(sim::PortEntry entry);
sim::PortEntry NotPresent(sim::PortEntry entry);
sim::PortEntry Unterminated(sim::PortEntry entry);
sim::PortEntry WithReference(sim::PortEntry entry, const std::string& reference);

// Instance ids of the Ports-class interfaces the registry holds for devices
// under ROOT\PORTS, whatever state those are in. (Simulated bridges pulled
// out earlier keep theirs, under their own bus, as real devices do.)
std::vector<std::string> InterfaceKeyInstances();

std::vector<std::string> Sorted(std::vector<std::string> names);
