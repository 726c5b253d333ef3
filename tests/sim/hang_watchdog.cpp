#include "hang_watchdog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace simtest {

HangWatchdog::HangWatchdog(DWORD limitMs) : limitMs_(limitMs)
{
    finished_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!finished_) {
        ADD_FAILURE() << "cannot create the hang watchdog's event (error " << GetLastError()
                      << "); the test runs unwatched";
        return;
    }
    thread_ = CreateThread(nullptr, 0, &HangWatchdog::Watch, this, 0, nullptr);
    if (!thread_) {
        ADD_FAILURE() << "cannot start the hang watchdog (error " << GetLastError()
                      << "); the test runs unwatched";
    }
}

HangWatchdog::~HangWatchdog()
{
    if (thread_) {
        SetEvent(finished_);
        // The watchdog only waits on the event, so it ends at once.
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
    }
    if (finished_) CloseHandle(finished_);
}

DWORD WINAPI HangWatchdog::Watch(void* self)
{
    auto* watchdog = static_cast<HangWatchdog*>(self);
    if (WaitForSingleObject(watchdog->finished_, watchdog->limitMs_) == WAIT_OBJECT_0) return 0;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        test ? std::string(test->test_suite_name()) + "." + test->name() : "(between tests)";
    std::fprintf(stderr,
                 "\n%s did not finish within %lu ms: a call is stuck, most likely one that "
                 "waits inside Wine for the simulated USB UART driver to take a request; "
                 "ending the test program\n",
                 name.c_str(), static_cast<unsigned long>(watchdog->limitMs_));
    std::fflush(stderr);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return 1;
}

}  // namespace simtest
