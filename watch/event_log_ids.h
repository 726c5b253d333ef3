// Which watch events go to the Windows Event Log, under which event ID and of
// which type: one ID per kind a person or a monitoring agent acts on, the type
// chosen for what a person must do (information: nothing; warning: look when
// it repeats; error: the modem is held or the watch's record is lost). The
// sentences are the message table in res/kelvrane_events.mc, keyed on the
// same IDs. Free of windows.h.
#pragma once

#include "watch_event.h"

#include <cstdint>
#include <optional>

namespace kelvrane {

// The event types as ReportEventW takes them (EVENTLOG_*_TYPE).
enum class EventLogType : std::uint16_t {
    Error = 0x0001,
    Warning = 0x0002,
    Information = 0x0004,
};

struct EventLogEntry {
    std::uint32_t id;
    EventLogType type;
};

// The source name under the Application log.
constexpr char kEventLogSource[] = "Kelvrane";

// The entry for `kind`; none for the kinds that are not reported (a miss
// that calls for no reset yet, an answer during a reset's wait, a check that
// could not tell, the hourly summary).
std::optional<EventLogEntry> EventLogEntryFor(WatchEventKind kind);

// Every kind there is, for a caller that walks them all.
constexpr WatchEventKind kAllWatchEventKinds[] = {
    WatchEventKind::Started,     WatchEventKind::Stopped,      WatchEventKind::Miss,
    WatchEventKind::ResetDue,    WatchEventKind::ResetMade,    WatchEventKind::ResetFailed,
    WatchEventKind::Answered,    WatchEventKind::Back,         WatchEventKind::NotBack,
    WatchEventKind::BackOffEnded, WatchEventKind::PinReleased, WatchEventKind::PinHeldLow,
    WatchEventKind::PortAbsent,  WatchEventKind::PortInUse,    WatchEventKind::PortBack,
    WatchEventKind::OtherBridge, WatchEventKind::Undecided,    WatchEventKind::Summary,
    WatchEventKind::LogTrouble,
};

}  // namespace kelvrane
