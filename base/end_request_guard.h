// The ways Windows tells a process that it must end, held off while a modem
// reset runs so that the reset finishes first: the console's control events
// (Ctrl+C, Ctrl+Break, console closed, log-off, shut-down) and the end of the
// session, which reaches a process that loaded the window system (both
// programs do) only through a top-level window, so a hidden one is kept.
#pragma once

#include <windows.h>

namespace kelvrane {

enum class EndRequest { None, CtrlC, CtrlBreak, ConsoleClosed, LogOff, ShutDown, SessionEnd, StopCommand };

// The request as a line names it, e.g. "Ctrl+C" or "the console was closed".
const char* EndRequestText(EndRequest request);

// Longest time a request that ends the process as soon as it is answered
// (console closed, log-off, shut-down, end of session) is held for the work's
// wind-down: more than a reset's worst case after its hold (two requests of
// 3 + 2 s each and the 200 ms close).
constexpr DWORD kEndRequestHoldMs = 15000;

// While one lives (one at a time), a request to end the process sets
// StopEvent() and, where answering it would end the process, is held until
// Finish() or kEndRequestHoldMs. Ctrl+C and Ctrl+Break are answered at once:
// the process goes on and ends by itself; after Finish() they are ignored, so
// that the process still ends with its own exit code.
// The console control handler the first guard installs for the process (and
// never removes): it records the request while a guard is armed.
BOOL WINAPI EndRequestConsoleHandler(DWORD type);

class EndRequestGuard {
public:
    EndRequestGuard();
    // Finish()es and closes the hidden window.
    ~EndRequestGuard();
    EndRequestGuard(const EndRequestGuard&) = delete;
    EndRequestGuard& operator=(const EndRequestGuard&) = delete;

    // Set once the process was told to end; stays set.
    HANDLE StopEvent() const;
    // The first request that came; None while none did.
    EndRequest Request() const;
    // A request that comes another way than from Windows (StopCommand: a
    // /stop of the port): recorded and StopEvent() set, as Ctrl+C is.
    void Tell(EndRequest request) const;
    // The work is done and its lines are written: a held request is answered,
    // later Ctrl+C and Ctrl+Break are ignored, the others get Windows' default.
    void Finish();

private:
    HANDLE windowReady_ = nullptr;  // set by the window thread once its queue exists
    HANDLE windowThread_ = nullptr;
    DWORD windowThreadId_ = 0;
};

}  // namespace kelvrane
