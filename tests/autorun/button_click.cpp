#include "button_click.h"

#include <atomic>
#include <memory>
#include <thread>

#include "window_probe.h"

namespace autorun {

namespace {

// Shared with the sending thread, which may outlive the call that started it.
struct SendState {
    std::atomic<bool> returned{false};
    std::atomic<bool> delivered{false};
    std::atomic<DWORD> error{0};
};

// A message box's text on one line of our output, its line breaks shown as \n.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\n') line += "\\n";
        else if (c != '\r') line += c;
    }
    return line;
}

std::string Describe(const testing_support::MessageBoxSeen& box) {
    return "\"" + box.caption + "\": \"" + OneLine(box.text) + "\"";
}

}  // namespace

bool ClickAndWait(HWND dialog, int id, DWORD processId, DWORD timeoutMs, std::string* why) {
    // A posted click cannot tell when its handler is done, and a handler that
    // opens a message box waits for us; so the click is sent from a thread of
    // its own while this one watches for message boxes.
    auto state = std::make_shared<SendState>();
    const HWND button = ::GetDlgItem(dialog, id);
    std::thread sender([state, dialog, id, button, timeoutMs] {
        DWORD_PTR result = 0;
        const LRESULT sent = ::SendMessageTimeoutA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                                   reinterpret_cast<LPARAM>(button), SMTO_NORMAL, timeoutMs,
                                                   &result);
        if (sent == 0) state->error = ::GetLastError();
        state->delivered = sent != 0;
        state->returned = true;
    });
    testing_support::MessageBoxSeen box;
    bool boxOpened = false;
    testing_support::WaitUntil(timeoutMs + 1000, [&] {
        if (state->returned) return true;
        boxOpened = testing_support::WaitForMessageBox(processId, 0, &box, {dialog});
        return boxOpened;
    });
    if (boxOpened) {
        *why = "it opened a message box " + Describe(box);
        // The send ends when the program is ended or the box is closed, at
        // the latest when its own time-out runs out.
        sender.detach();
        return false;
    }
    sender.join();
    if (!state->delivered) {
        *why = "its handler did not return within " + std::to_string(timeoutMs) + " ms (error " +
               std::to_string(state->error) + ")";
        return false;
    }
    return true;
}

std::string OpenMessageBoxes(DWORD processId, const std::vector<HWND>& known) {
    std::string found;
    std::vector<HWND> seenBoxes = known;
    testing_support::MessageBoxSeen box;
    while (testing_support::WaitForMessageBox(processId, 0, &box, seenBoxes)) {
        seenBoxes.push_back(box.window);
        if (!found.empty()) found += "; ";
        found += Describe(box);
    }
    return found;
}

}  // namespace autorun
