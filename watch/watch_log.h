// The watch's log: one line per event, each starting with the local date and
// time (ISO 8601 with the offset from UTC), written to the command's output
// and, given a file, appended to it: its folder made if missing, each line
// written through, the file rotated at kWatchLogRotateBytes keeping one old
// file (FILE.1). The file is opened for each line only, so it can be read,
// moved or deleted while the watch runs, and no handle is held between lines.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "line_output.h"
#include "watch_event.h"
#include "watch_policy.h"

namespace kelvrane {

constexpr std::uint64_t kWatchLogRotateBytes = 1024u * 1024u;

// The local time now, as Iso8601Text wants it.
LocalTimeFields LocalTimeNow();

// Makes the folder and every missing folder above it; false, with the
// Windows error in *error, when one cannot be made.
bool MakeFolders(const std::string& folder, DWORD* error);

class WatchLog {
public:
    // `file` empty: the command's output only.
    WatchLog(const LineOutput& output, std::string file);

    // Makes the file's folder and appends nothing yet; false, with a sentence
    // in *error, when the file cannot be written.
    bool Prepare(std::string* error);
    // One line, stamped with the time now. A file that cannot be written is
    // said once on the error output, and again once it could be written again.
    void Write(const WatchEvent& event);

    const std::string& file() const { return file_; }
    // Hears every event written, and a LogTrouble when the file begins to
    // fail (watch_outlets.h); empty: none.
    void Listen(std::function<void(const WatchEvent&)> listener) { listener_ = std::move(listener); }

private:
    bool AppendToFile(const std::string& line, DWORD* error);

    const LineOutput& output_;
    std::string file_;
    bool fileFailing_ = false;
    std::function<void(const WatchEvent&)> listener_;
};

}  // namespace kelvrane
