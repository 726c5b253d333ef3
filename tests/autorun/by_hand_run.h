// kelvrane_autorun --by-hand SECONDS: Kelvrane.exe for a person on Wine's
// "shell" desktop (scripts/run.sh without --auto on a virtual display).
#pragma once

#include <windows.h>

#include <string>

namespace autorun {

// Starts exe and waits until it ends, at most limitSeconds; its exit code,
// 124 when it was ended at the limit, 1 when it did not start. Wine's
// taskbar adds a window's button when the window is made and shows it only
// when some top-level window is made or destroyed later, so once the
// program's dialog is up this process makes (and destroys) one: the
// minimised dialog then has its button, as it has on Windows.
int RunByHand(const std::string& exe, DWORD limitSeconds);

}  // namespace autorun
