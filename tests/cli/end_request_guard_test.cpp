// The console control handler of the end-request guard: while a guard is
// armed, Ctrl+C is recorded and the process goes on; once the work is done, a
// Ctrl+C in the moment before the process ends is ignored, so the process
// still ends with its own exit code (with Windows' default it would end there,
// and a failure would read as success). Other requests then get the default.
#include "end_request_guard.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(EndRequestGuard, CtrlCIsRecordedWhileArmedAndIgnoredOnceTheWorkIsDone) {
    kelvrane::EndRequestGuard guard;
    EXPECT_EQ(kelvrane::EndRequestConsoleHandler(CTRL_C_EVENT), TRUE);
    EXPECT_EQ(guard.Request(), kelvrane::EndRequest::CtrlC);
    EXPECT_EQ(WaitForSingleObject(guard.StopEvent(), 0), WAIT_OBJECT_0);

    guard.Finish();
    EXPECT_EQ(kelvrane::EndRequestConsoleHandler(CTRL_C_EVENT), TRUE);
    EXPECT_EQ(kelvrane::EndRequestConsoleHandler(CTRL_BREAK_EVENT), TRUE);
    // A closed console or a log-off ends the process as Windows does.
    EXPECT_EQ(kelvrane::EndRequestConsoleHandler(CTRL_CLOSE_EVENT), FALSE);
    EXPECT_EQ(kelvrane::EndRequestConsoleHandler(CTRL_LOGOFF_EVENT), FALSE);
}

}  // namespace
