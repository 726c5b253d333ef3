// The modem reset's ways out against the simulated USB UART: once a write has
// gone out, the release (register 29) is the last one the device sees, whether
// the observer throws or the reset is told to stop, and GPIO 2 ends high.
#include "com_port.h"
#include "modem_reset.h"
#include "sim_port_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kPin2 = 1u << 2;

struct WayOutCase {
    const char* what;
    int atStep;                  // the observer acts after this step (0-3)
    std::vector<int> registers;  // what the device saw written
    DWORD lowHoldMs;             // long where no hold may be waited before the way out
};

class ModemResetTest : public testsupport::SimPortTest {
protected:
    ModemResetTest() : SimPortTest("COM58") {}

    void SetUp() override {
        SimPortTest::SetUp();
        if (HasFatalFailure()) return;
        const kelvrane::PortOpenResult opened = kelvrane::OpenComPort(PortName());
        ASSERT_TRUE(opened.ok()) << kelvrane::DescribePortOpenFailure(PortName(), opened);
        port_.reset(opened.handle);
    }

    void TearDown() override {
        port_.reset();
        SimPortTest::TearDown();
    }

    HANDLE Port() const { return port_.get(); }

    // The registers the device saw written, in order (29 set, 30 clear, 27 direction).
    std::vector<int> WrittenRegisters() {
        std::vector<int> registers;
        for (const sim::Event& event : RegisterEvents()) {
            if (!event.input.empty() && event.code == 0x00222048u) registers.push_back(event.input[0]);
        }
        return registers;
    }

    // GPIO 2 an input again with its latch low, as on a bridge just plugged
    // in, and the records forgotten.
    void StartLikeAFreshChip() {
        ASSERT_TRUE(kelvrane::WriteUartRegister(Port(), 27, 0, 0, false).ok());
        ASSERT_TRUE(kelvrane::WriteUartRegister(Port(), 30, kPin2, 0, false).ok());
        ClearEvents();
    }

    // A reset of this case whose observer calls `act` after the case's step.
    static kelvrane::ModemResetOptions OptionsActingAfter(const WayOutCase& c,
                                                          std::function<void()> act) {
        kelvrane::ModemResetOptions options;
        options.lowHoldMs = c.lowHoldMs;
        options.onStep = [atStep = c.atStep, act](std::size_t step, const kelvrane::RegWrite&,
                                                  const kelvrane::ModemResetReport&) {
            if (static_cast<int>(step) == atStep) act();
        };
        return options;
    }

private:
    kelvrane::ComPortHandle port_;
};

TEST_F(ModemResetTest, AnObserverThatThrowsStillGetsTheReleaseWritten) {
    // Step 3 of 4 (index 2) is the clear: an output line that cannot be built
    // there must not leave the modem held in reset.
    const WayOutCase cases[] = {
        {"after the direction write", 0, {27, 29}, 60000},
        {"after the set", 1, {27, 29, 29}, 60000},
        {"after the clear (step 3 of 4)", 2, {27, 29, 30, 29}, 60000},
        {"after the release", 3, {27, 29, 30, 29}, 100},
    };
    for (const WayOutCase& c : cases) {
        SCOPED_TRACE(c.what);
        StartLikeAFreshChip();
        const kelvrane::ModemResetOptions options =
            OptionsActingAfter(c, [] { throw std::bad_alloc(); });

        EXPECT_THROW(kelvrane::RunModemReset(Port(), false, options), std::bad_alloc);

        EXPECT_EQ(WrittenRegisters(), c.registers);
        EXPECT_TRUE(Pins() & kPin2) << "GPIO 2 left low";
    }
}

TEST_F(ModemResetTest, ToldToStopItWritesNothingMoreThanTheRelease) {
    const HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(stop, nullptr);
    const WayOutCase cases[] = {
        {"before the first write", -1, {}, 60000},
        {"after the direction write", 0, {27, 29}, 60000},
        {"after the set", 1, {27, 29, 29}, 60000},
        {"after the clear, in the hold", 2, {27, 29, 30, 29}, 60000},
        {"after the release", 3, {27, 29, 30, 29}, 100},
    };
    for (const WayOutCase& c : cases) {
        SCOPED_TRACE(c.what);
        StartLikeAFreshChip();
        ResetEvent(stop);
        if (c.atStep < 0) SetEvent(stop);
        kelvrane::ModemResetOptions options = OptionsActingAfter(c, [stop] { SetEvent(stop); });
        options.stop = stop;

        const kelvrane::ModemResetReport report = kelvrane::RunModemReset(Port(), false, options);

        EXPECT_EQ(WrittenRegisters(), c.registers);
        EXPECT_EQ(report.stepsMade(), c.registers.size());
        EXPECT_EQ(report.failures(), 0u);
        EXPECT_EQ(report.holdCutShort, c.atStep == 2);
        EXPECT_TRUE(Pins() & kPin2) << "GPIO 2 left low";
    }
    CloseHandle(stop);
}

}  // namespace
