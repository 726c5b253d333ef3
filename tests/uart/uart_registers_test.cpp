// Register requests, the chip probe and the modem reset against the simulated
// USB UART, including drivers that refuse, answer late or never answer.
#include "com_port.h"
#include "process_handles.h"
#include "modem_reset.h"
#include "sim_port_fixture.h"
#include "uart_registers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using kelvrane::RegResult;
using kelvrane::RegStatus;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kStatusCancelled = 0xC0000120;

// A connected simulated port: opened and configured before each test, its
// records cleared so that they hold only what the test does.
class UartRegisterTest : public testsupport::SimPortTest {
protected:
    UartRegisterTest() : SimPortTest("COM62") {}

    void SetUp() override {
        SimPortTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const kelvrane::PortOpenResult opened = kelvrane::OpenComPort(PortName());
        ASSERT_TRUE(opened.ok()) << kelvrane::DescribePortOpenFailure(PortName(), opened);
        port_.reset(opened.handle);
        ClearEvents();
    }

    void TearDown() override {
        port_.reset();
        SimPortTest::TearDown();
    }

    HANDLE Port() const { return port_.get(); }

private:
    kelvrane::ComPortHandle port_;
};

// One register access: what it is, and the request it must put on the wire.
struct RequestCase {
    const char* what;
    std::uint16_t reg;
    std::uint8_t block;
    bool blockWrites;
    std::uint32_t code;
    Bytes input;
};

TEST_F(UartRegisterTest, WriteChoosesTheRequestFormAndSendsExactBytes) {
    const RequestCase cases[] = {
        {"8-bit register, block writes off", 0x1B, 2, false, 0x00222048,
         {0x1B, 0x00, 0x34, 0x12, 0x02, 0x00}},
        {"16-bit register, block writes off", 0x0100, 2, false, 0x00222058,
         {0x00, 0x01, 0x34, 0x12}},
        {"16-bit register, block writes on", 0x0100, 2, true, 0x00222048,
         {0x00, 0x00, 0x34, 0x12, 0x02, 0x00}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClearEvents();
        const RegResult result =
            kelvrane::WriteUartRegister(Port(), c.reg, 0x1234, c.block, c.blockWrites);
        EXPECT_EQ(result.status, RegStatus::Ok) << kelvrane::RegStatusName(result.status);
        const auto events = RegisterEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, c.code);
        EXPECT_EQ(events[0].inputLength, c.input.size());
        EXPECT_EQ(events[0].input, c.input);
        EXPECT_EQ(events[0].outputLength, 0u);
    }
}

TEST_F(UartRegisterTest, ReadReturnsWhatAWriteOfTheSameFormStored) {
    const RequestCase cases[] = {
        {"8-bit register", 0x23, 2, false, 0x00222044, {0x23, 0x00, 0x00, 0x00, 0x02, 0x00}},
        {"16-bit register, block writes off", 0x0123, 2, false, 0x00222054,
         {0x23, 0x01, 0x00, 0x00}},
        {"16-bit register, block writes on", 0x0123, 2, true, 0x00222044,
         {0x23, 0x00, 0x00, 0x00, 0x02, 0x00}},
    };
    std::uint16_t value = 0xA501;
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.what);
        ++value;
        ASSERT_TRUE(kelvrane::WriteUartRegister(Port(), c.reg, value, c.block, c.blockWrites).ok());
        ClearEvents();

        const RegResult read = kelvrane::ReadUartRegister(Port(), c.reg, c.block, c.blockWrites);

        EXPECT_EQ(read.status, RegStatus::Ok) << kelvrane::RegStatusName(read.status);
        EXPECT_EQ(read.value, value);
        EXPECT_EQ(read.bytesReturned, 2u);
        const auto events = RegisterEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, c.code);
        EXPECT_EQ(events[0].input, c.input);
        EXPECT_EQ(events[0].outputLength, 2u);
    }
}

// The request form at its boundary: register 255 is the last that goes as a
// block request while block writes are off, 256 the first that goes wide.
TEST_F(UartRegisterTest, Register255GoesAsABlockRequestAnd256AsAWideOne) {
    struct BoundaryCase {
        const char* what;
        bool write;
        RequestCase request;
    };
    const BoundaryCase cases[] = {
        {"write", true, {"255, block writes off", 0x00FF, 3, false, 0x00222048, {0xFF, 0x00, 0x34, 0x12, 0x03, 0x00}}},
        {"write", true, {"256, block writes off", 0x0100, 3, false, 0x00222058, {0x00, 0x01, 0x34, 0x12}}},
        {"write", true, {"255, block writes on", 0x00FF, 3, true, 0x00222048, {0xFF, 0x00, 0x34, 0x12, 0x03, 0x00}}},
        {"write", true, {"256, block writes on", 0x0100, 3, true, 0x00222048, {0x00, 0x00, 0x34, 0x12, 0x03, 0x00}}},
        {"read", false, {"255, block writes off", 0x00FF, 3, false, 0x00222044, {0xFF, 0x00, 0x00, 0x00, 0x03, 0x00}}},
        {"read", false, {"256, block writes off", 0x0100, 3, false, 0x00222054, {0x00, 0x01, 0x00, 0x00}}},
        {"read", false, {"255, block writes on", 0x00FF, 3, true, 0x00222044, {0xFF, 0x00, 0x00, 0x00, 0x03, 0x00}}},
        {"read", false, {"256, block writes on", 0x0100, 3, true, 0x00222044, {0x00, 0x00, 0x00, 0x00, 0x03, 0x00}}},
    };
    for (const BoundaryCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " of register " + c.request.what);
        ClearEvents();
        const RegResult result =
            c.write ? kelvrane::WriteUartRegister(Port(), c.request.reg, 0x1234, c.request.block,
                                                  c.request.blockWrites)
                    : kelvrane::ReadUartRegister(Port(), c.request.reg, c.request.block,
                                                 c.request.blockWrites);
        EXPECT_EQ(result.status, RegStatus::Ok) << kelvrane::RegStatusName(result.status);
        const auto events = RegisterEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, c.request.code);
        EXPECT_EQ(events[0].input, c.request.input);
        EXPECT_EQ(events[0].outputLength, c.write ? 0u : 2u);
    }
}

TEST_F(UartRegisterTest, ReadAbove255ReadsThatRegisterNotItsLowByte) {
    ASSERT_TRUE(kelvrane::WriteUartRegister(Port(), 0x0045, 0x1111, 0, false).ok());
    ASSERT_TRUE(kelvrane::WriteUartRegister(Port(), 0x0145, 0x2222, 0, false).ok());

    EXPECT_EQ(kelvrane::ReadUartRegister(Port(), 0x0145, 0, false).value, 0x2222);
    EXPECT_EQ(kelvrane::ReadUartRegister(Port(), 0x0045, 0, false).value, 0x1111);
}

struct ProbeCase {
    const char* what;
    std::uint16_t chip;
    sim::Mode mode;
    bool blockWrites;
    RegStatus status;
};

TEST_F(UartRegisterTest, ProbeSetsBlockWritesOnlyForLowByte3) {
    const ProbeCase cases[] = {
        {"chip 0x0003", 0x0003, sim::Mode::Normal, true, RegStatus::Ok},
        {"chip 0x0103: high byte ignored", 0x0103, sim::Mode::Normal, true, RegStatus::Ok},
        {"chip 0x0000", 0x0000, sim::Mode::Normal, false, RegStatus::Ok},
        {"chip 0x0300: 3 in the wrong byte", 0x0300, sim::Mode::Normal, false, RegStatus::Ok},
        {"failed read of chip 0x0003", 0x0003, sim::Mode::Refuse, false, RegStatus::Refused},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.mode, c.chip);
        ClearEvents();
        RegResult read;

        EXPECT_EQ(kelvrane::ProbeBlockWrites(Port(), &read), c.blockWrites);

        EXPECT_EQ(read.status, c.status);
        const auto events = RegisterEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, 0x00222044u);
        EXPECT_EQ(events[0].input, Bytes({0x10, 0x00, 0x00, 0x00, 0x01, 0x00}));
    }
}

TEST_F(UartRegisterTest, ModemResetWritesFourBlockRequestsAndPulsesPin2) {
    const Bytes expected[] = {
        {0x1B, 0x00, 0x2C, 0x00, 0x00, 0x00},
        {0x1D, 0x00, 0x04, 0x00, 0x00, 0x00},
        {0x1E, 0x00, 0x04, 0x00, 0x00, 0x00},
        {0x1D, 0x00, 0x04, 0x00, 0x00, 0x00},
    };
    constexpr std::uint8_t kPin2 = 1u << 2;
    // The sequence is the same whatever the probe found: every register fits.
    for (bool blockWrites : {false, true}) {
        SCOPED_TRACE(blockWrites ? "block writes on" : "block writes off");
        ClearEvents();
        std::vector<std::size_t> observed;
        kelvrane::ModemResetOptions options;
        options.onStep = [&](std::size_t step, const kelvrane::RegWrite&, const kelvrane::ModemResetReport&) {
            observed.push_back(step);
        };

        const kelvrane::ModemResetReport report =
            kelvrane::RunModemReset(Port(), blockWrites, options);

        EXPECT_TRUE(report.ok());
        EXPECT_EQ(observed, std::vector<std::size_t>({0, 1, 2, 3}));
        const auto events = RegisterEvents();
        ASSERT_EQ(events.size(), 4u);
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].code, 0x00222048u) << "write " << i;
            EXPECT_EQ(events[i].input, expected[i]) << "write " << i;
        }
        EXPECT_TRUE(events[1].pins & kPin2) << "pin 2 not high after the set";
        EXPECT_FALSE(events[2].pins & kPin2) << "pin 2 not low after the clear";
        EXPECT_TRUE(events[3].pins & kPin2) << "pin 2 not high at the end";
        EXPECT_TRUE(Pins() & kPin2);
        bool high = false;
        EXPECT_TRUE(kelvrane::ReadModemResetPin(Port(), blockWrites, &high));
        EXPECT_TRUE(high);
    }
}

TEST_F(UartRegisterTest, ModemResetHoldsThePinLowForTheHoldTime) {
    kelvrane::ModemResetOptions options;
    options.lowHoldMs = 250;

    EXPECT_TRUE(kelvrane::RunModemReset(Port(), false, options).ok());

    const auto events = RegisterEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_GE(events[3].timeUs - events[2].timeUs, 250u * 1000u);
}

TEST_F(UartRegisterTest, FailingDriverRefusesEveryRequestAndAllFourWritesAreTried) {
    for (sim::Mode mode : {sim::Mode::Refuse, sim::Mode::Vanish}) {
        SCOPED_TRACE(sim::ModeName(mode));
        Configure(mode);
        ClearEvents();

        const kelvrane::ModemResetReport report = kelvrane::RunModemReset(Port(), false);
        const RegResult read = kelvrane::ReadUartRegister(Port(), 16, 1, false);

        EXPECT_EQ(report.failures(), 4u);
        for (const RegResult& step : report.steps) {
            EXPECT_EQ(step.status, RegStatus::Refused);
            EXPECT_NE(step.error, static_cast<DWORD>(ERROR_SUCCESS));
        }
        EXPECT_EQ(read.status, RegStatus::Refused);
        EXPECT_EQ(read.value, 0);
        const auto events = RegisterEvents();
        ASSERT_EQ(events.size(), 5u);
        for (const sim::Event& event : events) {
            EXPECT_NE(event.status, 0u) << sim::FormatEvent(event);
        }
        const std::string message = kelvrane::DescribeRegFailure(true, 29, 0, report.steps[1]);
        EXPECT_NE(message.find("refused"), std::string::npos) << message;
        EXPECT_NE(message.find("(error " + std::to_string(report.steps[1].error) + ")"),
                  std::string::npos)
            << message;
    }
}

TEST_F(UartRegisterTest, LateAnswerIsWaitedFor) {
    Configure(sim::Mode::Delay, 0x0103, 300);
    const auto start = std::chrono::steady_clock::now();

    const RegResult write = kelvrane::WriteUartRegister(Port(), 0x40, 0x5A5A, 3, false);
    const RegResult read = kelvrane::ReadUartRegister(Port(), 0x40, 3, false);

    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
    EXPECT_EQ(write.status, RegStatus::Ok);
    EXPECT_EQ(read.status, RegStatus::Ok);
    EXPECT_EQ(read.value, 0x5A5A);
    EXPECT_TRUE(kelvrane::ProbeBlockWrites(Port()));
}

TEST_F(UartRegisterTest, UnansweredRequestTimesOutIsCancelledAndThePortStillWorks) {
    Configure(sim::Mode::Never);
    const auto handlesBefore = testing_support::CountProcessHandles(::GetCurrentProcessId());
    const auto start = std::chrono::steady_clock::now();

    const RegResult write = kelvrane::WriteUartRegister(Port(), 0x40, 1, 0, false, 400);
    const RegResult read = kelvrane::ReadUartRegister(Port(), 0x40, 0, false, 400);

    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    for (const RegResult& result : {write, read}) {
        EXPECT_EQ(result.status, RegStatus::TimedOut);
        EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_TIMEOUT));
        EXPECT_EQ(result.value, 0);
    }
    const auto events = RegisterEvents();
    ASSERT_EQ(events.size(), 2u);
    for (const sim::Event& event : events) {
        EXPECT_EQ(event.status, kStatusCancelled) << sim::FormatEvent(event);
    }
    EXPECT_EQ(testing_support::CountProcessHandles(::GetCurrentProcessId()), handlesBefore) << "an event handle leaked";

    Configure(sim::Mode::Normal);
    EXPECT_TRUE(kelvrane::WriteUartRegister(Port(), 0x40, 0x77, 0, false).ok());
    EXPECT_EQ(kelvrane::ReadUartRegister(Port(), 0x40, 0, false).value, 0x77);
}

TEST_F(UartRegisterTest, WithoutAPortNothingIsSent) {
    const RegResult write = kelvrane::WriteUartRegister(INVALID_HANDLE_VALUE, 29, 4, 0, true);
    const RegResult read = kelvrane::ReadUartRegister(INVALID_HANDLE_VALUE, 16, 1, false);
    const kelvrane::ModemResetReport reset = kelvrane::RunModemReset(INVALID_HANDLE_VALUE, false);

    EXPECT_EQ(write.status, RegStatus::NoPort);
    EXPECT_EQ(read.status, RegStatus::NoPort);
    EXPECT_EQ(read.value, 0);
    for (const RegResult& step : reset.steps) {
        EXPECT_EQ(step.status, RegStatus::NoPort);
    }
    EXPECT_FALSE(kelvrane::ProbeBlockWrites(INVALID_HANDLE_VALUE));
    EXPECT_TRUE(Events().empty());
}

// Many connects, probes, resets and failures must give back every handle.
class HandleLeakTest : public testsupport::SimPortTest {
protected:
    HandleLeakTest() : SimPortTest("COM63") {}
};

TEST_F(HandleLeakTest, RepeatedSessionsLeaveNoHandleBehind) {
    auto session = [&] {
        const kelvrane::PortOpenResult opened = kelvrane::OpenComPort(PortName());
        ASSERT_TRUE(opened.ok());
        const bool blockWrites = kelvrane::ProbeBlockWrites(opened.handle);
        EXPECT_TRUE(kelvrane::RunModemReset(opened.handle, blockWrites).ok());
        EXPECT_TRUE(kelvrane::ReadGpioState(opened.handle, blockWrites).ok());
        Configure(sim::Mode::Refuse);
        EXPECT_FALSE(kelvrane::WriteUartRegister(opened.handle, 29, 4, 0, false).ok());
        Configure(sim::Mode::Never);
        EXPECT_FALSE(kelvrane::ReadUartRegister(opened.handle, 31, 0, false, 100).ok());
        Configure(sim::Mode::Normal);
        kelvrane::WindDownComPort(opened.handle);

        EXPECT_FALSE(kelvrane::OpenComPort("COM69").ok());
        Configure(sim::Mode::FailCommState);
        EXPECT_FALSE(kelvrane::OpenComPort(PortName()).ok());
        Configure(sim::Mode::FailTimeouts);
        EXPECT_FALSE(kelvrane::OpenComPort(PortName()).ok());
        Configure(sim::Mode::Normal);
    };
    // A first round lets the system settle its own lazily made handles.
    session();
    const auto before = testing_support::CountProcessHandles(::GetCurrentProcessId());
    ASSERT_TRUE(before.has_value());

    for (int round = 0; round < 5; ++round) {
        session();
    }

    EXPECT_EQ(testing_support::CountProcessHandles(::GetCurrentProcessId()), before);
}

}  // namespace
