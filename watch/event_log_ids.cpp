#include "event_log_ids.h"

namespace kelvrane {

std::optional<EventLogEntry> EventLogEntryFor(WatchEventKind kind) {
    using T = EventLogType;
    switch (kind) {
    case WatchEventKind::Started: return EventLogEntry{1000, T::Information};
    case WatchEventKind::Stopped: return EventLogEntry{1001, T::Information};
    case WatchEventKind::ResetDue: return EventLogEntry{1002, T::Warning};
    case WatchEventKind::ResetMade: return EventLogEntry{1003, T::Information};
    case WatchEventKind::ResetFailed: return EventLogEntry{1004, T::Warning};
    case WatchEventKind::Back: return EventLogEntry{1005, T::Information};
    case WatchEventKind::NotBack: return EventLogEntry{1006, T::Warning};
    case WatchEventKind::BackOffEnded: return EventLogEntry{1007, T::Warning};
    case WatchEventKind::PinReleased: return EventLogEntry{1008, T::Warning};
    case WatchEventKind::PinHeldLow: return EventLogEntry{1009, T::Error};
    case WatchEventKind::PortAbsent: return EventLogEntry{1010, T::Warning};
    case WatchEventKind::PortInUse: return EventLogEntry{1011, T::Warning};
    case WatchEventKind::PortBack: return EventLogEntry{1012, T::Information};
    case WatchEventKind::OtherBridge: return EventLogEntry{1013, T::Warning};
    case WatchEventKind::LogTrouble: return EventLogEntry{1014, T::Error};
    case WatchEventKind::Miss:
    case WatchEventKind::Answered:
    case WatchEventKind::Undecided:
    case WatchEventKind::Summary: break;
    }
    return std::nullopt;
}

}  // namespace kelvrane
