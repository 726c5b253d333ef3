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

// The write that ends the low phase; a hold time is waited just before it.
constexpr std::size_t kModemResetReleaseStep = 3;

// Called after each write, in order, with the step's index (0-3), the write
// and its result; lets a dialog report each failure as it happens.
using ModemResetStepObserver =
    std::function<void(std::size_t step, const RegWrite& write, const RegResult& result)>;

struct ModemResetOptions {
    // Time the reset pin is held low. 0: no wait, the low phase lasts as long
    // as one register request takes.
    DWORD lowHoldMs = 0;
    DWORD requestTimeoutMs = kRegRequestTimeoutMs;
    ModemResetStepObserver onStep;
    // An event that, once set, cuts the hold short: the release is written at
    // once, so a process told to end never leaves the modem held in reset.
    HANDLE cutHoldShort = nullptr;
};

struct ModemResetReport {
    std::array<RegResult, kModemResetSequence.size()> steps;
    // MonotonicMicroseconds() just before the release write went out.
    unsigned long long releaseSentUs = 0;
    bool holdCutShort = false;  // cutHoldShort ended the hold before its time

    bool ok() const;
    std::size_t failures() const;
};

// Makes all four writes of kModemResetSequence, each tried even when an
// earlier one failed, and reports every step's result.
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
