// /check bounded as a whole, as a monitoring system's plugin time-out asks:
// finding the port, opening it, reading GPIO 2, the wait for OK and the
// wind-down together end within the time-out and half a second. A step that
// does not finish by then (an open or a register read the driver never
// answers) is reported as timed out, naming the step.
#pragma once

#include <cstdint>
#include <string>

#include "check_verdict.h"

namespace kelvrane {

// Longest time after the time-out that the wind-down may take before the
// check is reported as timed out; the line comes out within the half second.
constexpr std::uint32_t kCheckOverrunMs = 450;

// The look at the modem of CheckModemAt, on a thread of its own; the wait
// for OK ends timeoutSeconds after the start. Undecided "timed out after S s
// while reading GPIO 2" (or opening the port, ...) when the look has not
// finished timeoutSeconds and kCheckOverrunMs after the start: the look is
// left running, for the process's end to stop.
CheckReport CheckModemWithin(const std::string& portArgument, std::uint32_t timeoutSeconds);

}  // namespace kelvrane
