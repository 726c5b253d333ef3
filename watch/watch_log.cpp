#include "watch_log.h"

#include "com_port.h"

#include <utility>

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

bool WatchLog::AppendToFile(const std::string& line, DWORD* error) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!line.empty() && GetFileAttributesExA(file_.c_str(), GetFileExInfoStandard, &data)) {
        const std::uint64_t size =
            (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        // Kept at most one old file: the one before it is replaced.
        if (size + line.size() > kWatchLogRotateBytes)
            MoveFileExA(file_.c_str(), (file_ + ".1").c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    const HANDLE file = CreateFileA(file_.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    DWORD written = 0;
    const BOOL ok = line.empty() ||
                    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    *error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    return ok && written == line.size();
}

void WatchLog::Write(const WatchEvent& event) {
    const std::string line = Iso8601Text(LocalTimeNow()) + " " + WatchEventLine(event);
    output_.out(line);
    if (listener_) listener_(event);
    if (file_.empty()) return;
    DWORD error = ERROR_SUCCESS;
    const bool written = AppendToFile(line + "\r\n", &error);
    if (written == !fileFailing_) return;
    fileFailing_ = !written;
    const std::string trouble = written ? "The log " + file_ + " is written again."
                                        : "Cannot write the log " + file_ + ": " + WindowsErrorText(error) +
                                              " (the lines go on to the output only)";
    output_.err(trouble);
    if (!written && listener_) listener_({WatchEventKind::LogTrouble, trouble});
}

}  // namespace kelvrane
