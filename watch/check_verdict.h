// What one look at the modem found, and how /check says it: the status line
// and exit code of the Monitoring Plugins guidelines. Free of windows.h (the
// native build tests it and the watch's decisions use it).
#pragma once

#include <cstdint>
#include <string>

namespace kelvrane {

enum class CheckOutcome {
    Ok,           // the modem answered AT with OK
    NoAnswer,     // no OK within the time-out
    OnlyError,    // only ERROR came back
    HeldInReset,  // GPIO 2 reads low: the modem is held in reset
    Absent,       // the port is not there (the bridge is out)
    InUse,        // another program holds the port
    Undecided,    // the check could not tell (a failed register read, a line that failed)
};

struct CheckReport {
    CheckOutcome outcome = CheckOutcome::Undecided;
    // What happened, as words that follow the port's name, e.g. "answered
    // AT in 0.042 s" or "did not answer AT within 2 s".
    std::string text;
    // The port the argument named when it is not the argument itself
    // (serial:TEXT resolved to COM7); empty otherwise.
    std::string where;
    // serial:TEXT resolved: serial:VID:PID:TEXT, naming exactly the bridge
    // found, which a watch follows from then on; empty otherwise.
    std::string exactArgument;
    // Absent because only bridges of another make have the serial number.
    bool otherMake = false;
    bool timed = false;               // AT went out: elapsedUs holds the time
    std::uint64_t elapsedUs = 0;      // from just before the first AT to the OK (or the bound)
};

// The plugin convention's exit codes, not the other commands' ones.
enum PluginExitCode : int {
    kPluginOk = 0,
    kPluginWarning = 1,  // never given: a modem answers or it does not
    kPluginCritical = 2,
    kPluginUnknown = 3,
};

PluginExitCode PluginCode(CheckOutcome outcome);
// "OK", "CRITICAL" or "UNKNOWN".
const char* PluginStatusWord(PluginExitCode code);

// "0.042 s" style time: seconds with three decimals, in the C locale.
std::string SecondsWithMillis(std::uint64_t us);

// The one status line for the port `port` (as the argument named it), e.g. "MODEM OK - COM5 answered AT in 0.042 s |
// time=0.042s;;;0": performance data only when AT went out.
std::string PluginLine(const std::string& port, const CheckReport& report);

// The line for arguments /check could not use (exit kPluginUnknown).
std::string PluginBadArgumentsLine(const std::string& error);

}  // namespace kelvrane
