#include "screenshot_request.h"

#include <cstdio>

#include "window_probe.h"

namespace autorun {

namespace {

std::string WindowsError(DWORD code) {
    char text[512] = {};
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          code, 0, text, sizeof(text), nullptr);
    std::string message = "error " + std::to_string(code);
    if (length > 0) {
        std::string described(text, length);
        while (!described.empty() && (described.back() == '\n' || described.back() == '\r'))
            described.pop_back();
        message += ": " + described;
    }
    return message;
}

bool FileExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

bool ScreenshotRequests::Take(const std::string& name, HWND window, DWORD timeoutMs, std::string* why,
                              HWND beside) const {
    if (m_folder.empty()) return true;
    RECT bounds{};
    RECT besideBounds{};
    if (!::GetWindowRect(window, &bounds) || (beside && !::GetWindowRect(beside, &besideBounds))) {
        *why = "cannot read the window's rectangle (" + WindowsError(::GetLastError()) + ")";
        return false;
    }
    if (beside) ::UnionRect(&bounds, &bounds, &besideBounds);
    return TakeArea(name, bounds, timeoutMs, why);
}

bool ScreenshotRequests::TakeArea(const std::string& name, const RECT& bounds, DWORD timeoutMs,
                                  std::string* why) const {
    if (m_folder.empty()) return true;
    const std::string base = m_folder + "\\" + name;
    const std::string done = base + ".done";
    const std::string picture = base + ".png";
    ::DeleteFileA(done.c_str());
    ::DeleteFileA(picture.c_str());

    // Written under another name first, so the script never reads half a request.
    const std::string partial = base + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        *why = "cannot write " + partial;
        return false;
    }
    std::fprintf(file, "%ld %ld %ld %ld\n", bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top);
    const bool written = std::fclose(file) == 0;
    const std::string request = base + ".request";
    if (!written || !::MoveFileExA(partial.c_str(), request.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        *why = "cannot place " + request + " (" + WindowsError(::GetLastError()) + ")";
        ::DeleteFileA(partial.c_str());
        return false;
    }
    if (!testing_support::WaitUntil(timeoutMs, [&] { return FileExists(done); })) {
        ::DeleteFileA(request.c_str());
        *why = "no screenshot was taken within " + std::to_string(timeoutMs) + " ms (no " + done + ")";
        return false;
    }
    ::DeleteFileA(done.c_str());
    if (!FileExists(picture)) {
        *why = "the screenshot was not saved as " + picture;
        return false;
    }
    return true;
}

}  // namespace autorun
