// What the command line says about GPIO 2 after it made sure of the release:
// the read-back's report and its one sentence. Free of windows.h: it is also
// built natively and tested there (native/).
#pragma once

#include <string>

namespace kelvrane {

struct PinReleaseReport {
    bool known = false;        // the last read-back answered
    bool high = false;         // ... and GPIO 2 read high
    unsigned releaseWrites = 0;  // release writes made here
    std::string failure;       // the last request that failed, one sentence; empty when none
    bool released() const { return known && high; }
};

// How a sentence names the pin: "GPIO 2 reads high", or "it reads high" where
// the pin was named just before ("GPIO 2 released (it reads high)").
enum class PinNamed { Gpio2, It };
// Whether a release was written before these writes (the reset's own, so
// they are "more"), or none (a pin found held low).
enum class EarlierRelease { Written, None };

// "GPIO 2 reads high", "GPIO 2 still reads low", "GPIO 2 could not be read back".
std::string PinLevelText(const PinReleaseReport& report, PinNamed pin = PinNamed::Gpio2);

// The level with the writes that led to it and, when the pin is not
// released, the last failure: "GPIO 2 reads high after 2 more release
// writes", "GPIO 2 still reads low after 3 more release writes (FAILURE)".
// A pin that read high at once needs no writes named.
std::string PinReleaseText(const PinReleaseReport& report, PinNamed pin = PinNamed::Gpio2,
                           EarlierRelease earlier = EarlierRelease::Written);

}  // namespace kelvrane
