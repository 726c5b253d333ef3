// One look at the modem, shared by /check and /watch: opens the port as the
// connect does, reads GPIO 2, sends AT and waits for a line OK, then winds
// the port down; writes no register.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "check_verdict.h"
#include "com_port.h"

namespace kelvrane {

// Where a look at the modem is, for a caller that bounds it as a whole
// (bounded_check.h).
enum class CheckStep { FindingPort, Opening, ReadingPin, WaitingForOk, Closing, Done };

// "opening the port", "reading GPIO 2", "waiting for OK", ...
const char* CheckStepText(CheckStep step);

struct CheckProgress {
    std::atomic<CheckStep> step{CheckStep::FindingPort};
    // When set (a MonotonicMicroseconds() value), the wait for OK ends there
    // instead of timeoutSeconds after it began, and the report's times count
    // from timeoutSeconds before it (the start of the whole check).
    std::uint64_t okDeadlineUs = 0;
};

// At most timeoutSeconds for the OK (after the open and the GPIO read, each
// bounded by the register request's bounds), then the 200 ms wind-down. A
// set `stop` event (may be null) ends the wait early (Undecided).
CheckReport CheckModem(const std::string& portName, std::uint32_t timeoutSeconds,
                       HANDLE stop = nullptr, CheckProgress* progress = nullptr);

// The same for a port argument: a port name, or serial:TEXT, resolved now
// (report.where names the port it found). No present bridge with the serial
// number is Absent; more than one, or a failed listing, Undecided.
CheckReport CheckModemAt(const std::string& portArgument, std::uint32_t timeoutSeconds,
                         HANDLE stop = nullptr, CheckProgress* progress = nullptr);

// Whether a failed open means the port is held by another program, or is not
// there at all.
bool PortOpenMeansInUse(PortOpenStep step, DWORD error);
bool PortOpenMeansAbsent(PortOpenStep step, DWORD error);

}  // namespace kelvrane
