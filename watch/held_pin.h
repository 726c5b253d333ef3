// GPIO 2 as the watch leaves it: a pin found held low (by a reset ended
// outright) released and the modem waited for as after a reset, and the
// release made sure of after a reset that failed or was told to end. Each
// says the pin's real level in the log; what follows for the watch's
// decisions is the loop's (watch_loop.cpp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "watch_log.h"
#include "watch_policy.h"

namespace kelvrane {

enum class HeldPin { NotHeld, Released, StillLow };

struct HeldPinRelease {
    HeldPin held = HeldPin::NotHeld;
    ResetOutcome outcome = ResetOutcome::NotBack;  // the wait for the modem, once Released
};

// A GPIO 2 that is an output reading low while the port is free was left held
// by a reset ended outright (say by Task Scheduler's "End"): the modem stays
// held until someone writes the release. Released, the modem boots as after a
// reset, so it is waited for up to `waitSeconds`. NotHeld when the pin was
// not held, or the port could not be looked at (the check says why).
HeldPinRelease ReleaseHeldPin(const std::string& portArgument, std::uint32_t waitSeconds, HANDLE stop,
                              WatchLog& log);

// After a reset that failed or was told to end (`what` says which): GPIO 2
// read back, the release written again while it reads low, within the short
// budget when `ending`. True when it reads high.
bool MakeSureReleased(HANDLE port, bool blockWrites, const std::string& portName, const std::string& what,
                      bool ending, WatchLog& log);

}  // namespace kelvrane
