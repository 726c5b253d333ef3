// The modem reset: four GPIO register writes on the USB UART that drive the
// modem's reset pin (GPIO 2) high, low and high again, and reading that pin
// back. Shared by the dialog and the command line; free of window code.
#pragma once

#include "modem_limits.h"
#include "uart_registers.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kelvrane {

// GPIO registers of block 0.
constexpr std::uint8_t kGpioBlock = 0;
constexpr std::uint16_t kGpioDirectionRegister = 27;  // 1 bits are outputs
constexpr std::uint16_t kGpioSetRegister = 29;        // 1 bits are driven high
constexpr std::uint16_t kGpioClearRegister = 30;      // 1 bits are driven low
constexpr std::uint16_t kGpioStateRegister = 31;      // level of every pin

// The modem's reset line; on the chip it otherwise serves as DSR.
constexpr unsigned kModemResetPin = 2;
constexpr std::uint16_t kModemResetPinMask = 1u << kModemResetPin;

struct RegWrite {
    std::uint16_t reg;
    std::uint16_t value;
    std::uint8_t block;
};

// In this order: GPIO 2, 3 and 5 become outputs; GPIO 2 high; low; high again.
constexpr std::array<RegWrite, 4> kModemResetSequence{{
    {kGpioDirectionRegister, 0x2C, kGpioBlock},
    {kGpioSetRegister, kModemResetPinMask, kGpioBlock},
    {kGpioClearRegister, kModemResetPinMask, kGpioBlock},
    {kGpioSetRegister, kModemResetPinMask, kGpioBlock},
}};

// The write that starts the low phase, and the one that ends it; a hold time
// is waited just before the release.
constexpr std::size_t kModemResetClearStep = 2;
constexpr std::size_t kModemResetReleaseStep = 3;

struct ModemResetReport;

// Called after each write, in order, with the step's index (0-3), the write
// and the report so far (the step's result is report.steps[step]); lets a
// caller report each step as it happens.
using ModemResetStepObserver =
    std::function<void(std::size_t step, const RegWrite& write, const ModemResetReport& report)>;

struct ModemResetOptions {
    // Time the reset pin is held low. 0: no wait, the low phase lasts as long
    // as one register request takes.
    DWORD lowHoldMs = 0;
    DWORD requestTimeoutMs = kRegRequestTimeoutMs;
    ModemResetStepObserver onStep;
    // An event that, once set, ends the reset as soon as it can without
    // leaving the modem held: before the first write nothing is written;
    // after it the release follows at once, the hold cut short.
    HANDLE stop = nullptr;
};

struct ModemResetReport {
    std::array<RegResult, kModemResetSequence.size()> steps;
    // Which steps were made; stopped part way, the ones skipped are not.
    std::array<bool, kModemResetSequence.size()> made{};
    // MonotonicMicroseconds() just before the release write went out.
    unsigned long long releaseSentUs = 0;
    bool holdCutShort = false;  // the stop event ended the hold before its time

    std::size_t stepsMade() const;
    // All four writes made and accepted.
    bool ok() const;
    // Writes made that failed.
    std::size_t failures() const;
};

// Makes the writes of kModemResetSequence, each tried even when an earlier
// one failed, and reports every step's result. Once a write has gone out
// (the first alone drives GPIO 2 low on a chip whose latch is low), the
// release is written on every way out: a failure, the stop event, or an
// exception from the observer, which is thrown on after the release.
ModemResetReport RunModemReset(HANDLE port, bool blockWrites,
                               const ModemResetOptions& options = ModemResetOptions());

// Whether a pin is high in a value of the GPIO state register.
constexpr bool GpioPinHigh(std::uint16_t gpioState, unsigned pin) {
    return ((gpioState >> pin) & 1u) != 0;
}

// Reads the GPIO state register; its value holds every pin's level.
RegResult ReadGpioState(HANDLE port, bool blockWrites,
                        DWORD timeoutMs = kRegRequestTimeoutMs);

// Reads the reset pin's level into *high; false (and *high untouched) when
// the read failed, whose result *read (optional) receives either way.
bool ReadModemResetPin(HANDLE port, bool blockWrites, bool* high, RegResult* read = nullptr,
                       DWORD timeoutMs = kRegRequestTimeoutMs);

}  // namespace kelvrane
