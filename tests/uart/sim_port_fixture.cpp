#include "sim_port_fixture.h"

#include "uart_registers.h"

namespace testsupport {

bool IsRegisterCode(std::uint32_t code) {
    return code == kelvrane::kIoctlReadUartReg || code == kelvrane::kIoctlWriteUartReg ||
           code == kelvrane::kIoctlReadUartWideReg || code == kelvrane::kIoctlWriteUartWideReg;
}

::testing::AssertionResult OpenSimulator(sim::Client& client) {
    std::string error;
    if (client.Open(&error)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the simulated USB UART driver is not running in this prefix "
              "(scripts/sim.sh install): "
           << error;
}

void SimPortTest::SetUp() {
    ASSERT_TRUE(OpenSimulator(client_));
    // A port left behind by an aborted run would make the add fail.
    client_.RemovePort(portName_, nullptr);
    port_ = std::make_unique<sim::ScopedPort>(client_, portName_, sim::PortConfig{});
    ASSERT_TRUE(port_->ok()) << port_->error();
}

void SimPortTest::TearDown() {
    port_.reset();
}

void SimPortTest::Configure(sim::Mode mode, std::uint16_t chip, std::uint32_t delayMs) {
    sim::PortConfig config;
    config.mode = mode;
    config.chip = chip;
    config.delayMs = delayMs;
    std::string error;
    ASSERT_TRUE(client_.SetPortConfig(portName_, config, &error)) << error;
}

std::vector<sim::Event> SimPortTest::AllEvents() {
    std::string error;
    auto events = client_.ReadEvents(portName_, &error);
    EXPECT_TRUE(events.has_value()) << error;
    return events.value_or(std::vector<sim::Event>());
}

std::vector<sim::Event> SimPortTest::Events() {
    std::vector<sim::Event> events;
    for (const sim::Event& event : AllEvents()) {
        const bool bootEnd = event.kind == sim::EventKind::Modem && event.output.empty();
        if (!bootEnd) events.push_back(event);
    }
    return events;
}

std::vector<sim::Event> SimPortTest::RegisterEvents() {
    std::vector<sim::Event> registers;
    for (const sim::Event& event : Events()) {
        if (event.kind == sim::EventKind::Control && IsRegisterCode(event.code)) {
            registers.push_back(event);
        }
    }
    return registers;
}

void SimPortTest::ClearEvents() {
    std::string error;
    EXPECT_TRUE(client_.ClearEvents(portName_, &error)) << error;
}

sim::LineState SimPortTest::LineState() {
    std::string error;
    auto state = client_.ReadLineState(portName_, &error);
    EXPECT_TRUE(state.has_value()) << error;
    return state.value_or(sim::LineState());
}

std::uint8_t SimPortTest::Pins() {
    std::string error;
    auto pins = client_.PinLevels(portName_, &error);
    EXPECT_TRUE(pins.has_value()) << error;
    return pins.value_or(0);
}

}  // namespace testsupport
