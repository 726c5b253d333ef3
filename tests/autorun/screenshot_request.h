// Asks the script that started this program to take a screenshot of a window.
// A Windows program cannot run the display's screenshot tool, so the two meet
// in a folder: this side writes NAME.request holding the window's rectangle
// on the screen ("left top width height"), the script saves NAME.png there
// and answers with NAME.done, whether or not it could.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

namespace autorun {

class ScreenshotRequests {
public:
    // folder: where requests and answers meet; empty takes no screenshots.
    explicit ScreenshotRequests(std::string folder) : m_folder(std::move(folder)) {}

    // Waits at most timeoutMs for the screenshot of `window` (and of `beside`,
    // such as a list dropped down from it, when given) named `name`; false
    // with the reason in *why when it was not taken.
    bool Take(const std::string& name, HWND window, DWORD timeoutMs, std::string* why,
              HWND beside = nullptr) const;
    // The same for an area of the screen (several windows, or none).
    bool TakeArea(const std::string& name, const RECT& area, DWORD timeoutMs, std::string* why) const;

private:
    std::string m_folder;
};

}  // namespace autorun
