#include "by_hand_run.h"

#include <cstdio>

#include "app_process.h"
#include "main_window.h"
#include "window_probe.h"

namespace autorun {

namespace {

const DWORD kWindowWaitMs = 30000;

void SayByHand(const std::string& line) {
    std::printf("kelvrane_autorun: %s\n", line.c_str());
    std::fflush(stdout);
}

// A top-level window made and destroyed: the taskbar looks at every window
// again and shows the buttons of those that became visible since.
void ResyncTaskbar() {
    HWND window = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    ::GetModuleHandleA(nullptr), nullptr);
    if (window != nullptr) ::DestroyWindow(window);
}

}  // namespace

int RunByHand(const std::string& exe, DWORD limitSeconds) {
    testing_support::AppProcess app;
    std::string why;
    if (!app.Start(exe, "", &why)) {
        SayByHand(why);
        return 1;
    }
    const HWND dialog = app.WaitForWindow(testing_support::kMainCaption, kWindowWaitMs);
    if (dialog != nullptr &&
        testing_support::WaitUntil(kWindowWaitMs, [&] { return ::IsWindowVisible(dialog) != FALSE; })) {
        ResyncTaskbar();
    } else if (app.Running()) {
        SayByHand("the dialog did not show within " + std::to_string(kWindowWaitMs) +
                  " ms; its taskbar button may be missing");
    }
    DWORD exitCode = 0;
    if (app.WaitForExit(limitSeconds * 1000, &exitCode)) return static_cast<int>(exitCode);
    SayByHand("Kelvrane.exe still ran after " + std::to_string(limitSeconds) + " s: ending it");
    return 124;
}

}  // namespace autorun
