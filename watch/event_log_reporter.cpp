#include "event_log_reporter.h"

#include <optional>
#include <utility>
#include <vector>

namespace kelvrane {

namespace {

std::vector<wchar_t> WideText(const std::string& text) {
    const int size = static_cast<int>(text.size());
    const int length = size == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::vector<wchar_t> wide(static_cast<std::size_t>(length) + 1, L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    return wide;
}

}  // namespace

EventLogReporter::EventLogReporter(EventLogSink sink) : sink_(std::move(sink)) {
    if (sink_) return;
    const std::vector<wchar_t> name = WideText(kEventLogSource);
    source_ = RegisterEventSourceW(nullptr, name.data());
    if (source_ == nullptr) error_ = GetLastError();
}

EventLogReporter::~EventLogReporter() {
    if (source_ != nullptr) DeregisterEventSource(source_);
}

bool EventLogReporter::Report(const WatchEvent& event) {
    const std::optional<EventLogEntry> entry = EventLogEntryFor(event.kind);
    if (!entry) return true;
    if (sink_) {
        sink_(EventLogRecord{entry->id, entry->type, event.text});
        return true;
    }
    if (source_ == nullptr) return false;
    const std::vector<wchar_t> text = WideText(event.text);
    LPCWSTR strings[] = {text.data()};
    return ReportEventW(source_, static_cast<WORD>(entry->type), 0, entry->id, nullptr, 1, 0, strings,
                        nullptr) != FALSE;
}

}  // namespace kelvrane
