// What the watch tells, one kind per event a person or a monitor acts on.
// Every log line begins, after its time, with its kind's word and a colon
// ("miss:", "reset:", "pin:"), so a filter picks out one kind; the Event Log
// and the metrics key on the kind too. Free of windows.h.
#pragma once

#include <string>

namespace kelvrane {

enum class WatchEventKind {
    Started,       // watching:  the watch began, with its settings and its log file
    Stopped,       // stopped:   it ended, and why
    Miss,          // miss:      a counted miss that does not yet call for a reset
    ResetDue,      // miss:      the miss that calls for a reset
    ResetMade,     // reset:     four writes accepted and GPIO 2 released
    ResetFailed,   // reset:     the reset failed or could not be made
    Answered,      // reset:     the modem answered on the port during the wait after a reset
    Back,          // back:      the modem passed a check after a reset, or after misses
    NotBack,       // backoff:   a reset did not bring the modem back (the wait doubles)
    BackOffEnded,  // backoff:   a back-off ended with no answer: misses count again
    PinReleased,   // pin:       GPIO 2 was found low and released
    PinHeldLow,    // pin:       GPIO 2 reads low and could not be released
    PortAbsent,    // port:      the port (its bridge) is not there
    PortInUse,     // port:      another program holds the port
    PortBack,      // port:      the port is there again, or free again
    OtherBridge,   // port:      a bridge with the serial number but of another make
    Undecided,     // undecided: a check that could not tell
    Summary,       // summary:   the hourly count of checks
    LogTrouble,    // log:       the log file could not be written, or rotated
};

// The word a line of this kind begins with.
const char* WatchEventWord(WatchEventKind kind);

struct WatchEvent {
    WatchEventKind kind = WatchEventKind::Summary;
    std::string text;  // the sentence after the word
};

// The line as the log writes it after the time: "miss: 1 of 3: COM5 did not answer AT ...".
std::string WatchEventLine(const WatchEvent& event);

}  // namespace kelvrane
