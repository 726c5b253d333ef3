#include "end_request_watch.h"

#include <atomic>

namespace kelvrane {

namespace {

// Process-wide, as the console's handler list and the session are. The events
// live as long as the process: a handler may run at any moment, also after a
// watch has ended.
struct WatchState {
    HANDLE stop = nullptr;      // manual reset: the process was told to end
    HANDLE finished = nullptr;  // manual reset: the work is done
    std::atomic<int> request{static_cast<int>(EndRequest::None)};
    std::atomic<bool> armed{false};
};

WatchState g_watch;

constexpr char kWindowClass[] = "KelvraneEndRequestWatch";
constexpr DWORD kWindowThreadWaitMs = 5000;

void Record(EndRequest request) {
    int none = static_cast<int>(EndRequest::None);
    g_watch.request.compare_exchange_strong(none, static_cast<int>(request));
    SetEvent(g_watch.stop);
}

void HoldUntilFinished() {
    WaitForSingleObject(g_watch.finished, kEndRequestHoldMs);
}

// Wine calls this while holding the lock that SetConsoleCtrlHandler takes, so
// it is installed once and never removed: a handler holding for the work must
// not wait on a thread that is itself waiting for that lock.
BOOL WINAPI OnConsoleControl(DWORD type) {
    if (!g_watch.armed) return FALSE;  // Windows' default: the process ends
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
        if (g_watch.armed) Record(SessionEndRequest(lParam));
        return TRUE;
    case WM_ENDSESSION:
        // The process is ended once this returns.
        if (wParam && g_watch.armed) {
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
    }
    return "an unknown request";
}

EndRequestWatch::EndRequestWatch() {
    if (g_watch.stop == nullptr) {
        g_watch.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        g_watch.finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    }
    ResetEvent(g_watch.stop);
    ResetEvent(g_watch.finished);
    g_watch.request = static_cast<int>(EndRequest::None);
    g_watch.armed = true;

    windowReady_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (windowReady_ == nullptr) return;
    windowThread_ = CreateThread(nullptr, 0, RunSessionWindow, windowReady_, 0, &windowThreadId_);
}

EndRequestWatch::~EndRequestWatch() {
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

HANDLE EndRequestWatch::StopEvent() const { return g_watch.stop; }

EndRequest EndRequestWatch::Request() const {
    return static_cast<EndRequest>(g_watch.request.load());
}

void EndRequestWatch::Finish() {
    g_watch.armed = false;
    SetEvent(g_watch.finished);
}

}  // namespace kelvrane
