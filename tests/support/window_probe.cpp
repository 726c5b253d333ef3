#include "window_probe.h"

namespace testing_support {

namespace {

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                           0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), size,
                          nullptr, nullptr);
    return narrow;
}

struct EnumState {
    DWORD processId;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
    auto* state = reinterpret_cast<EnumState*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == state->processId) state->windows.push_back(window);
    return TRUE;
}

}  // namespace

bool WaitUntil(DWORD timeoutMs, const std::function<bool()>& done) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (done()) return true;
        if (::GetTickCount64() >= deadline) return false;
        ::Sleep(20);
    }
}

std::vector<HWND> TopLevelWindows(DWORD processId) {
    EnumState state{processId, {}};
    ::EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&state));
    return state.windows;
}

std::string WindowText(HWND window) {
    // Asked of the window itself: for another process's window GetWindowText
    // returns only the caption it was created with, not what an edit field holds.
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                          5000, &copied);
    text.resize(static_cast<size_t>(copied));
    return Narrow(text);
}

std::string ClassName(HWND window) {
    char name[256] = {};
    ::GetClassNameA(window, name, sizeof(name));
    return name;
}

std::vector<std::string> ComboItems(HWND combo) {
    std::vector<std::string> items;
    const LRESULT count = ::SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
        ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length > 0 ? length : 0));
        items.push_back(Narrow(text));
    }
    return items;
}

void PressButton(HWND dialog, int id) {
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

bool WaitForMessageBox(DWORD processId, DWORD timeoutMs, MessageBoxSeen* seen, const std::vector<HWND>& known) {
    return WaitUntil(timeoutMs, [&] {
        for (HWND window : TopLevelWindows(processId)) {
            bool isKnown = false;
            for (HWND other : known) isKnown = isKnown || other == window;
            // A message box is a dialog whose text sits in a static control with id 0xFFFF.
            HWND text = ::GetDlgItem(window, 0xFFFF);
            if (isKnown || text == nullptr || ClassName(window) != "#32770" || !::IsWindowVisible(window))
                continue;
            seen->window = window;
            seen->caption = WindowText(window);
            seen->text = WindowText(text);
            return true;
        }
        return false;
    });
}

bool DismissMessageBox(HWND box) {
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return WaitUntil(5000, [&] { return !::IsWindow(box); });
}

}  // namespace testing_support
