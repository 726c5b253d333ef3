// Clicks a dialog's push button from another process and waits until the
// button's handler has returned, or until the handler opens a message box.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace autorun {

// true when the handler of button `id` ran to its end within timeoutMs.
// false with *why set when it did not: a message box that it opened (caption
// and text), or the time it was given.
bool ClickAndWait(HWND dialog, int id, DWORD processId, DWORD timeoutMs, std::string* why);

struct ExpectedBox {
    std::string caption;
    std::string text;
};

// Clicks button `id` and answers (OK) the message boxes its handler opens,
// which must be `expected`, in this order; `whileFirstOpen` runs while the
// first one is open (a screenshot of it). true when the handler returned
// after exactly those boxes, within timeoutMs for each wait; else false
// with *why set.
bool ClickAndAnswer(HWND dialog, int id, DWORD processId, DWORD timeoutMs, const std::vector<ExpectedBox>& expected,
                    const std::function<bool(HWND box, std::string* why)>& whileFirstOpen, std::string* why);

// A description of every visible message box of the process ("" when none),
// leaving out the windows in `known` (dialogs with static text look alike).
std::string OpenMessageBoxes(DWORD processId, const std::vector<HWND>& known);

}  // namespace autorun
