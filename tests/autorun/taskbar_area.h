// Where a minimised window shows on the screen: its taskbar button, when the
// screen has a taskbar (Windows, Wine's "shell" virtual desktop), else the
// small title bar the window system parks at the screen's bottom.
#pragma once

#include <windows.h>

#include <string>

namespace autorun {

// The area to photograph for `minimised`: the taskbar from its left end to
// its last button, with a strip of the screen above it; without a taskbar,
// the minimised window itself. false with *why set when neither is on the
// screen (a window manager that keeps minimised windows off it).
bool MinimisedWindowArea(HWND minimised, RECT* area, std::string* why);

}  // namespace autorun
