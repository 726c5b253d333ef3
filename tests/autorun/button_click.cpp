#include "button_click.h"

#include <atomic>
#include <functional>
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

// Sends the click from a thread of its own: a posted click cannot tell when
// its handler is done, and a handler that opens a message box waits for us.
std::thread SendClick(const std::shared_ptr<SendState>& state, HWND dialog, int id, DWORD timeoutMs) {
    const HWND button = ::GetDlgItem(dialog, id);
    return std::thread([state, dialog, id, button, timeoutMs] {
        DWORD_PTR result = 0;
        const LRESULT sent = ::SendMessageTimeoutA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                                   reinterpret_cast<LPARAM>(button), SMTO_NORMAL, timeoutMs,
                                                   &result);
        if (sent == 0) state->error = ::GetLastError();
        state->delivered = sent != 0;
        state->returned = true;
    });
}

// Waits until the handler returns or a message box other than `known` opens.
bool WaitForReturnOrBox(const SendState& state, DWORD processId, DWORD timeoutMs, const std::vector<HWND>& known,
                        testing_support::MessageBoxSeen* box) {
    bool boxOpened = false;
    testing_support::WaitUntil(timeoutMs + 1000, [&] {
        if (state.returned) return true;
        boxOpened = testing_support::WaitForMessageBox(processId, 0, box, known);
        return boxOpened;
    });
    return boxOpened;
}

std::string NotDelivered(const SendState& state, DWORD timeoutMs) {
    return "its handler did not return within " + std::to_string(timeoutMs) + " ms (error " +
           std::to_string(state.error) + ")";
}

}  // namespace

bool ClickAndWait(HWND dialog, int id, DWORD processId, DWORD timeoutMs, std::string* why) {
    auto state = std::make_shared<SendState>();
    std::thread sender = SendClick(state, dialog, id, timeoutMs);
    testing_support::MessageBoxSeen box;
    if (WaitForReturnOrBox(*state, processId, timeoutMs, {dialog}, &box)) {
        *why = "it opened a message box " + Describe(box);
        // The send ends when the program is ended or the box is closed, at
        // the latest when its own time-out runs out.
        sender.detach();
        return false;
    }
    sender.join();
    if (!state->delivered) {
        *why = NotDelivered(*state, timeoutMs);
        return false;
    }
    return true;
}

bool ClickAndAnswer(HWND dialog, int id, DWORD processId, DWORD timeoutMs, const std::vector<ExpectedBox>& expected,
                    const std::function<bool(HWND box, std::string* why)>& whileFirstOpen, std::string* why) {
    auto state = std::make_shared<SendState>();
    std::thread sender = SendClick(state, dialog, id, timeoutMs);
    std::vector<HWND> known{dialog};
    bool failed = false;
    for (std::size_t i = 0; i < expected.size() && !failed; ++i) {
        testing_support::MessageBoxSeen box;
        if (!WaitForReturnOrBox(*state, processId, timeoutMs, known, &box)) {
            *why = "it opened " + std::to_string(i) + " of the " + std::to_string(expected.size()) +
                   " message boxes expected; missing: \"" + expected[i].caption + "\": \"" +
                   OneLine(expected[i].text) + "\"";
            failed = true;
            break;
        }
        known.push_back(box.window);
        if (box.caption != expected[i].caption || box.text != expected[i].text) {
            *why = "message box " + std::to_string(i + 1) + " is " + Describe(box) + ", not \"" +
                   expected[i].caption + "\": \"" + OneLine(expected[i].text) + "\"";
            failed = true;
        } else if (i == 0 && whileFirstOpen && !whileFirstOpen(box.window, why)) {
            failed = true;
        }
        if (!testing_support::DismissMessageBox(box.window) && !failed) {
            *why = "message box " + std::to_string(i + 1) + " " + Describe(box) + " did not close on OK";
            failed = true;
        }
    }
    testing_support::MessageBoxSeen extra;
    if (!failed && WaitForReturnOrBox(*state, processId, timeoutMs, known, &extra)) {
        *why = "it opened one message box more than expected: " + Describe(extra);
        failed = true;
    }
    if (failed && !state->returned) {
        sender.detach();  // as in ClickAndWait
        return false;
    }
    sender.join();
    if (!failed && !state->delivered) {
        *why = NotDelivered(*state, timeoutMs);
        failed = true;
    }
    return !failed;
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
