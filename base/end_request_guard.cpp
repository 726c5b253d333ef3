#include "end_request_guard.h"

#include <atomic>

namespace kelvrane {

namespace {

// Process-wide, as the console's handler list and the session are. The events
// live as long as the process: a handler may run at any moment, also after a
// watch has ended.
struct GuardState {
    HANDLE stop = nullptr;      // manual reset: the process was told to end
    HANDLE finished = nullptr;  // manual reset: the work is done
    std::atomic<int> request{static_cast<int>(EndRequest::None)};
    std::atomic<bool> armed{false};
};

GuardState g_guard;

constexpr char kWindowClass[] = "KelvraneEndRequestGuard";
constexpr DWORD kWindowThreadWaitMs = 5000;

void Record(EndRequest request) {
    int none = static_cast<int>(EndRequest::None);
    g_guard.request.compare_exchange_strong(none, static_cast<int>(request));
    SetEvent(g_guard.stop);
}

void HoldUntilFinished() {
    WaitForSingleObject(g_guard.finished, kEndRequestHoldMs);
}

}  // namespace

// Wine calls this while holding the lock that SetConsoleCtrlHandler takes, so
// it is installed once and never removed: a handler holding for the work must
// not wait on a thread that is itself waiting for that lock.
BOOL WINAPI EndRequestConsoleHandler(DWORD type) {
    if (!g_guard.armed) {
        // The work is done and its lines are written: a Ctrl+C now must not
        // end the process with Windows' code in place of the one it is about
        // to return (a failure would read as success).
        const bool interrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
        return interrupt && WaitForSingleObject(g_guard.finished, 0) == WAIT_OBJECT_0 ? TRUE : FALSE;
    }
    switch (type) {
    case CTRL_C_EVENT: Record(EndRequest::CtrlC); return TRUE;
    case CTRL_BREAK_EVENT: Record(EndRequest::CtrlBreak); return TRUE;
    case CTRL_CLOSE_EVENT: Record(EndRequest::ConsoleClosed); break;
    case CTRL_LOGOFF_EVENT: Record(EndRequest::LogOff); break;
    case CTRL_SHUTDOWN_EVENT: Record(EndRequest::ShutDown); break;
    default: return FALSE;
    }
    // Windows ends the process once this returns.
    HoldUntilFinished();
    return TRUE;
}

namespace {

// Which end of the session WM_QUERYENDSESSION and WM_ENDSESSION announce.
EndRequest SessionEndRequest(LPARAM flags) {
    return (static_cast<ULONG_PTR>(flags) & ENDSESSION_LOGOFF) != 0 ? EndRequest::LogOff
                                                                      : EndRequest::SessionEnd;
}

LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_QUERYENDSESSION:
        // The session may end: the reset starts finishing now, so that it is
        // done by the time the process is ended.
        if (g_guard.armed) Record(SessionEndRequest(lParam));
        return TRUE;
    case WM_ENDSESSION:
        // The process is ended once this returns.
        if (wParam && g_guard.armed) {
            Record(SessionEndRequest(lParam));
            HoldUntilFinished();
        }
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Keeps a hidden top-level window, which the end of the session reaches, and
// its message loop until WM_QUIT.
DWORD WINAPI RunSessionWindow(void* parameter) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = SessionWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);  // fails harmlessly when a watch before registered it
    const HWND window = CreateWindowExA(0, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                        nullptr, instance, nullptr);
    MSG message{};
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists now
    SetEvent(static_cast<HANDLE>(parameter));  // the watch's ready event
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (window != nullptr) DestroyWindow(window);
    return 0;
}

}  // namespace

const char* EndRequestText(EndRequest request) {
    switch (request) {
    case EndRequest::None: return "nothing";
    case EndRequest::CtrlC: return "Ctrl+C";
    case EndRequest::CtrlBreak: return "Ctrl+Break";
    case EndRequest::ConsoleClosed: return "the console was closed";
    case EndRequest::LogOff: return "the user is logging off";
    case EndRequest::ShutDown: return "Windows is shutting down";
    case EndRequest::SessionEnd: return "the session is ending";
    case EndRequest::StopCommand: return "/stop";
    }
    return "an unknown request";
}

EndRequestGuard::EndRequestGuard() {
    if (g_guard.stop == nullptr) {
        g_guard.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        g_guard.finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(EndRequestConsoleHandler, TRUE);
    }
    ResetEvent(g_guard.stop);
    ResetEvent(g_guard.finished);
    g_guard.request = static_cast<int>(EndRequest::None);
    g_guard.armed = true;

    windowReady_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (windowReady_ == nullptr) return;
    windowThread_ = CreateThread(nullptr, 0, RunSessionWindow, windowReady_, 0, &windowThreadId_);
}

EndRequestGuard::~EndRequestGuard() {
    Finish();
    if (windowThread_ != nullptr) {
        // WM_QUIT reaches the thread only once its queue exists. A thread that
        // does not end in time is left to the end of the process, with its
        // ready event.
        const HANDLE waits[] = {windowReady_, windowThread_};
        WaitForMultipleObjects(2, waits, FALSE, kWindowThreadWaitMs);
        PostThreadMessageA(windowThreadId_, WM_QUIT, 0, 0);
        const bool ended = WaitForSingleObject(windowThread_, kWindowThreadWaitMs) == WAIT_OBJECT_0;
        CloseHandle(windowThread_);
        if (!ended) return;
    }
    if (windowReady_ != nullptr) CloseHandle(windowReady_);
}

HANDLE EndRequestGuard::StopEvent() const { return g_guard.stop; }

EndRequest EndRequestGuard::Request() const {
    return static_cast<EndRequest>(g_guard.request.load());
}

void EndRequestGuard::Tell(EndRequest request) const {
    if (g_guard.armed) Record(request);
}

void EndRequestGuard::Finish() {
    g_guard.armed = false;
    SetEvent(g_guard.finished);
}

}  // namespace kelvrane
