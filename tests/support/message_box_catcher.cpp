#include "message_box_catcher.h"

namespace testing_support {

namespace {

thread_local MessageBoxCatcher* t_catcher = nullptr;

// The static text of a message box carries this identifier; the program's
// own dialogs have no such control.
constexpr int kMessageBoxTextId = 0xFFFF;

std::string Text(HWND window) {
    char text[1024] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

}  // namespace

MessageBoxCatcher::MessageBoxCatcher(int answer, std::function<void(HWND)> whileShown)
    : m_answer(answer), m_whileShown(std::move(whileShown)), m_previous(t_catcher) {
    t_catcher = this;
    m_hook = ::SetWindowsHookExA(WH_CBT, &MessageBoxCatcher::OnCbt, nullptr, ::GetCurrentThreadId());
}

MessageBoxCatcher::~MessageBoxCatcher() {
    if (m_hook) ::UnhookWindowsHookEx(m_hook);
    t_catcher = m_previous;
}

LRESULT CALLBACK MessageBoxCatcher::OnCbt(int code, WPARAM wParam, LPARAM lParam) {
    MessageBoxCatcher* self = t_catcher;
    if (self && code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        HWND text = ::GetDlgItem(box, kMessageBoxTextId);
        if (text != nullptr && ::GetPropA(box, "KelvraneCaught") == nullptr) {
            ::SetPropA(box, "KelvraneCaught", reinterpret_cast<HANDLE>(1));
            CaughtMessageBox seen;
            seen.owner = ::GetWindow(box, GW_OWNER);
            seen.caption = Text(box);
            seen.text = Text(text);
            self->m_seen.push_back(seen);
            // Answered from the box's own loop, once it runs.
            ::SetTimer(box, 1, 10, &MessageBoxCatcher::OnAnswerTimer);
        }
    }
    return ::CallNextHookEx(self ? self->m_hook : nullptr, code, wParam, lParam);
}

void CALLBACK MessageBoxCatcher::OnAnswerTimer(HWND box, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(box, id);
    MessageBoxCatcher* self = t_catcher;
    if (self == nullptr) return;
    if (self->m_whileShown) self->m_whileShown(box);
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(self->m_answer, BN_CLICKED), 0);
}

}  // namespace testing_support
