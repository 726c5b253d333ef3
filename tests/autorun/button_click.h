// Clicks a dialog's push button from another process and waits until the
// button's handler has returned, or until the handler opens a message box.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace autorun {

// true when the handler of button `id` ran to its end within timeoutMs.
// false with *why set when it did not: a message box that it opened (caption
// and text), or the time it was given.
bool ClickAndWait(HWND dialog, int id, DWORD processId, DWORD timeoutMs, std::string* why);

// A description of every visible message box of the process ("" when none),
// leaving out the windows in `known` (dialogs with static text look alike).
std::string OpenMessageBoxes(DWORD processId, const std::vector<HWND>& known);

}  // namespace autorun
