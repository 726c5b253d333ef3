// A simulated USB UART port for the length of one test, with helpers to look
// at what the port was asked.
#pragma once

#include "hang_watchdog.h"
#include "sim_client.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The register codes the vendor driver answers; everything else a port sees
// comes from the serial calls.
bool IsRegisterCode(std::uint32_t code);

// Connects `client` to the simulated USB UART's driver; the failure says how
// to get it running.
::testing::AssertionResult OpenSimulator(sim::Client& client);

class SimPortTest : public ::testing::Test {
protected:
    // Each test program uses a name of its own, so programs run side by side
    // in one prefix do not meet.
    explicit SimPortTest(std::string portName) : portName_(std::move(portName)) {}

    void SetUp() override;
    void TearDown() override;

    const std::string& PortName() const { return portName_; }
    sim::Client& Client() { return client_; }

    void Configure(sim::Mode mode, std::uint16_t chip = 0x0003, std::uint32_t delayMs = 0);
    // The port's records but the end of its modem's boot, which comes in
    // its own time, not from a request (a reset's boot may end while a later
    // check looks).
    std::vector<sim::Event> Events();
    // Every record, the end of the modem's boot too.
    std::vector<sim::Event> AllEvents();
    // Only the register requests, in the order they were answered.
    std::vector<sim::Event> RegisterEvents();
    void ClearEvents();
    sim::LineState LineState();
    std::uint8_t Pins();

private:
    simtest::HangWatchdog watchdog_;
    std::string portName_;
    sim::Client client_;
    std::unique_ptr<sim::ScopedPort> port_;
};

}  // namespace testsupport
