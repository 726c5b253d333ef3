#include "watch_event.h"

namespace kelvrane {

const char* WatchEventWord(WatchEventKind kind) {
    switch (kind) {
    case WatchEventKind::Started: return "watching";
    case WatchEventKind::Stopped: return "stopped";
    case WatchEventKind::Miss:
    case WatchEventKind::ResetDue: return "miss";
    case WatchEventKind::ResetMade:
    case WatchEventKind::ResetFailed:
    case WatchEventKind::Answered: return "reset";
    case WatchEventKind::Back: return "back";
    case WatchEventKind::NotBack:
    case WatchEventKind::BackOffEnded: return "backoff";
    case WatchEventKind::PinReleased:
    case WatchEventKind::PinHeldLow: return "pin";
    case WatchEventKind::PortAbsent:
    case WatchEventKind::PortInUse:
    case WatchEventKind::PortBack:
    case WatchEventKind::OtherBridge: return "port";
    case WatchEventKind::Undecided: return "undecided";
    case WatchEventKind::Summary: return "summary";
    case WatchEventKind::LogTrouble: return "log";
    }
    return "watch";
}

std::string WatchEventLine(const WatchEvent& event) {
    return std::string(WatchEventWord(event.kind)) + ": " + event.text;
}

}  // namespace kelvrane
