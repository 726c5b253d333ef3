// Reports the watch's events to the Windows Event Log: each kind that
// event_log_ids.h maps, with its ID and type and the watch's own line as the
// one insertion string, through ReportEventW under the source "Kelvrane". A
// sink given instead receives each record (an in-process test sees the
// call's arguments that way; Wine only traces them).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "event_log_ids.h"
#include "watch_event.h"

namespace kelvrane {

struct EventLogRecord {
    std::uint32_t id = 0;
    EventLogType type = EventLogType::Information;
    std::string text;  // the insertion string %1, in the 8-bit code page
};

using EventLogSink = std::function<void(const EventLogRecord& record)>;

class EventLogReporter {
public:
    // `sink` empty: ReportEventW on a source handle held until destruction.
    explicit EventLogReporter(EventLogSink sink = EventLogSink());
    ~EventLogReporter();
    EventLogReporter(const EventLogReporter&) = delete;
    EventLogReporter& operator=(const EventLogReporter&) = delete;

    // False, with the Windows error, when the source handle could not be had.
    bool ok() const { return sink_ || source_ != nullptr; }
    DWORD error() const { return error_; }

    // Reports `event` when its kind is one the Event Log gets; false when
    // ReportEventW failed.
    bool Report(const WatchEvent& event);

private:
    EventLogSink sink_;
    HANDLE source_ = nullptr;
    DWORD error_ = ERROR_SUCCESS;
};

}  // namespace kelvrane
