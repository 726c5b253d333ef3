#include "watch_log.h"

#include "com_port.h"

#include <utility>
#include <vector>

namespace kelvrane {

namespace {

long long FileTimeValue(const FILETIME& time) {
    return static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                                  time.dwLowDateTime);
}

// The folder part of a full path; empty for a path with none.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string FullPath(const std::string& path) {
    char buffer[MAX_PATH * 4] = {};
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof(buffer), buffer, nullptr);
    if (length == 0 || length >= sizeof(buffer)) return path;
    return std::string(buffer, length);
}

bool FolderExists(const std::string& folder) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// `file` copied to `copy` and emptied: the rotation for a file another
// program holds open without FILE_SHARE_DELETE (a viewer, a backup agent),
// which cannot be renamed but can still be read and written.
bool CopyThenTruncate(const std::string& file, const std::string& copy, DWORD* error) {
    const HANDLE source = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    const HANDLE target = CreateFileA(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        CloseHandle(source);
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    for (;;) {
        DWORD read = 0, written = 0;
        if (!ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
            ok = false;
            break;
        }
        if (read == 0) break;
        if (!WriteFile(target, buffer.data(), read, &written, nullptr) || written != read) {
            ok = false;
            break;
        }
    }
    ok = ok && FlushFileBuffers(target) && SetFilePointer(source, 0, nullptr, FILE_BEGIN) == 0 &&
         SetEndOfFile(source);
    *error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(target);
    CloseHandle(source);
    return ok;
}

}  // namespace

LocalTimeFields LocalTimeNow() {
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    SYSTEMTIME local = utc;
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    FILETIME utcTime{}, localTime{};
    int offsetMinutes = 0;
    if (SystemTimeToFileTime(&utc, &utcTime) && SystemTimeToFileTime(&local, &localTime)) {
        // 100 ns units; the offset is whole minutes.
        const long long difference = FileTimeValue(localTime) - FileTimeValue(utcTime);
        offsetMinutes = static_cast<int>(difference / 600000000LL);
    }
    return LocalTimeFields{local.wYear, local.wMonth,  local.wDay,   local.wHour,
                           local.wMinute, local.wSecond, offsetMinutes};
}

bool MakeFolders(const std::string& folder, DWORD* error) {
    *error = ERROR_SUCCESS;
    if (folder.empty() || FolderExists(folder)) return true;
    const std::string parent = FolderOf(folder);
    // A drive's root ("C:") or a share's is never made here.
    if (!parent.empty() && parent != folder && parent.back() != ':' && !MakeFolders(parent, error))
        return false;
    if (CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    *error = GetLastError();
    return false;
}

WatchLog::WatchLog(const LineOutput& output, std::string file)
    : output_(output), file_(file.empty() ? std::string() : FullPath(file)) {}

bool WatchLog::Prepare(std::string* error) {
    if (file_.empty()) return true;
    DWORD failure = ERROR_SUCCESS;
    const std::string folder = FolderOf(file_);
    if (!MakeFolders(folder, &failure)) {
        *error = "Cannot make the log's folder " + folder + ": " + WindowsErrorText(failure);
        return false;
    }
    if (!AppendToFile(std::string(), &failure)) {
        *error = "Cannot write the log " + file_ + ": " + WindowsErrorText(failure);
        return false;
    }
    return true;
}

void WatchLog::Rotate(std::uint64_t bytes, std::string* note) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(file_.c_str(), GetFileExInfoStandard, &data)) return;
    const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size == 0 || size + bytes <= kWatchLogRotateBytes) return;
    // Kept at most one old file: the one before it is replaced.
    const std::string old = file_ + ".1";
    if (MoveFileExA(file_.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        renameError_ = ERROR_SUCCESS;
        rotationFailing_ = false;
        return;
    }
    const DWORD renameError = GetLastError();
    DWORD copyError = ERROR_SUCCESS;
    if (CopyThenTruncate(file_, old, &copyError)) {
        if (renameError != renameError_) {
            *note = "the log could not be renamed to " + old + " at 1 MB (" +
                    WindowsErrorText(renameError) +
                    "; another program may hold it open), so it was copied there and emptied instead, "
                    "as it will be while renaming fails";
        }
        renameError_ = renameError;
        rotationFailing_ = false;
        return;
    }
    if (!rotationFailing_) {
        *note = "the log could not be rotated at 1 MB: renaming it to " + old + " failed (" +
                WindowsErrorText(renameError) + ") and so did copying it there (" +
                WindowsErrorText(copyError) + "); it grows until it can be rotated";
        output_.err("Cannot rotate the log " + file_ + ": " + WindowsErrorText(renameError) +
                    "; copying it to " + old + " failed too: " + WindowsErrorText(copyError));
    }
    rotationFailing_ = true;
}

bool WatchLog::AppendToFile(const std::string& text, DWORD* error) {
    const HANDLE file = CreateFileA(file_.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    DWORD written = 0;
    const BOOL ok = text.empty() ||
                    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    *error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    return ok && written == text.size();
}

std::string WatchLog::Stamped(const WatchEvent& event) const {
    return Iso8601Text(LocalTimeNow()) + " " + WatchEventLine(event);
}

void WatchLog::Write(const WatchEvent& event) {
    const std::string line = Stamped(event);
    output_.out(line);
    if (listener_) listener_(event);
    if (file_.empty()) return;
    pending_.push_back(line);
    while (pending_.size() > kWatchLogPendingLines) {
        pending_.pop_front();
        ++dropped_;
    }
    Flush();
}

void WatchLog::Flush() {
    std::string text;
    if (fileFailing_) {
        // Said in the file itself, so that a reader sees the gap.
        const std::string kept = std::to_string(pending_.size());
        const std::string line =
            Stamped({WatchEventKind::LogTrouble,
                     "this file could not be written for a while (" + WindowsErrorText(outageError_) +
                         "): " +
                         (dropped_ > 0 ? "the first " + std::to_string(dropped_) +
                                             (dropped_ == 1 ? " line" : " lines") +
                                             " of that time were lost, the next " + kept
                                       : "its " + kept) +
                         (pending_.size() == 1 ? " line follows" : " lines follow") +
                         " with their own times"});
        output_.out(line);
        text += line + "\r\n";
    }
    for (const std::string& line : pending_) text += line + "\r\n";
    std::string note;
    Rotate(text.size(), &note);
    if (!note.empty()) {
        const std::string line = Stamped({WatchEventKind::LogTrouble, note});
        output_.out(line);
        text.insert(0, line + "\r\n");
    }
    DWORD error = ERROR_SUCCESS;
    bool written = AppendToFile(text, &error);
    if (!written && (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND)) {
        // The folder was removed while watching: made again.
        DWORD folderError = ERROR_SUCCESS;
        if (MakeFolders(FolderOf(file_), &folderError)) {
            written = AppendToFile(text, &error);
        } else {
            error = folderError;
        }
    }
    if (written) {
        pending_.clear();
        dropped_ = 0;
        if (fileFailing_) output_.err("The log " + file_ + " is written again.");
        fileFailing_ = false;
        return;
    }
    if (fileFailing_) return;
    fileFailing_ = true;
    outageError_ = error;
    const std::string trouble = "Cannot write the log " + file_ + ": " + WindowsErrorText(error) +
                                " (the lines go on to the output; the last " +
                                std::to_string(kWatchLogPendingLines) +
                                " are kept and written to the file when it can be written again)";
    output_.err(trouble);
    if (listener_) listener_({WatchEventKind::LogTrouble, trouble});
}

}  // namespace kelvrane
