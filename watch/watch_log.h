// The watch's log: one line per event, each starting with the local date and
// time (ISO 8601 with the offset from UTC), written to the command's output
// and, given a file, appended to it: its folder made if missing (also when it
// was removed while watching), each line written through, the file rotated at
// kWatchLogRotateBytes keeping one old file (FILE.1). The file is opened for
// each line only, so it can be read, moved or deleted while the watch runs,
// and no handle is held between lines. A line the file does not take is kept
// (at most kWatchLogPendingLines, the oldest dropped and counted) and written
// before the next one; the file then says what it missed.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "line_output.h"
#include "watch_event.h"
#include "watch_policy.h"

namespace kelvrane {

constexpr std::uint64_t kWatchLogRotateBytes = 1024u * 1024u;
// Lines kept for the file while it cannot be written.
constexpr std::size_t kWatchLogPendingLines = 64;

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
    // Lines that never reached the file: dropped from the queue, or still in it.
    std::uint64_t linesNotInFile() const { return dropped_ + pending_.size(); }
    // Hears every event written, and a LogTrouble when the file begins to
    // fail (watch_outlets.h); empty: none.
    void Listen(std::function<void(const WatchEvent&)> listener) { listener_ = std::move(listener); }

private:
    bool AppendToFile(const std::string& text, DWORD* error);
    // Writes the kept lines, with a line for what was dropped before them.
    void Flush();
    // Makes room for `bytes` more: FILE.1 replaced by FILE, or when another
    // program holds FILE open so that it cannot be renamed, FILE copied there
    // and emptied. The line that says why, once, goes in *note.
    void Rotate(std::uint64_t bytes, std::string* note);
    std::string Stamped(const WatchEvent& event) const;

    const LineOutput& output_;
    std::string file_;
    std::deque<std::string> pending_;  // stamped lines the file has not taken yet
    std::uint64_t dropped_ = 0;        // lines dropped from pending_ since the last write
    bool fileFailing_ = false;
    DWORD outageError_ = ERROR_SUCCESS;  // why the file could not be written, when that began
    DWORD renameError_ = ERROR_SUCCESS;  // the rename's error, said once until a rename works again
    bool rotationFailing_ = false;
    std::function<void(const WatchEvent&)> listener_;
};

}  // namespace kelvrane
