// The longest hold and wait a caller may ask of the modem reset and of the
// wait for the modem. Free of windows.h, so that the argument parser, built
// natively too, checks against the same numbers.
#pragma once

#include <cstdint>

namespace kelvrane {

// Longest low phase of the reset; longer requests are cut to it.
constexpr std::uint32_t kModemResetMaxLowHoldMs = 60000;

// The longest wait for the modem's OK.
constexpr std::uint32_t kModemReadyMaxSeconds = 300;

}  // namespace kelvrane
