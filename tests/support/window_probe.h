// Looks at and operates another process's windows the way a person would:
// through the window system, never through the program's memory.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// Polls `done` every 20 ms until it is true or timeoutMs has passed.
bool WaitUntil(DWORD timeoutMs, const std::function<bool()>& done);

std::vector<HWND> TopLevelWindows(DWORD processId);
// A window's text (an edit field's or a combo box's too), read with the wide
// call, which Wine carries across processes whole.
std::string WindowText(HWND window);
std::string ClassName(HWND window);
// The entries of a combo box, in list order.
std::vector<std::string> ComboItems(HWND combo);

// Presses a push button of a dialog without waiting for its handler to finish
// (a handler may open a message box, which waits for us).
void PressButton(HWND dialog, int id);

struct MessageBoxSeen {
    HWND window = nullptr;
    std::string caption;
    std::string text;
};

// A message box of the process whose window is not in `known`, waiting at most timeoutMs.
bool WaitForMessageBox(DWORD processId, DWORD timeoutMs, MessageBoxSeen* seen,
                       const std::vector<HWND>& known = {});
// Presses the message box's OK button and waits (bounded) until it is gone.
bool DismissMessageBox(HWND box);

}  // namespace testing_support
