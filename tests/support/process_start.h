// Starting a program under test, robust against one way Wine fails to start
// any process.
#pragma once

#include <windows.h>

namespace testing_support {

// CreateProcessA with the same arguments (no process or thread attributes,
// the environment inherited), tried again, at most three times in all, when
// it fails with ERROR_INTERNAL_ERROR. Wine reports that error when the new
// process's Unix side ended before it had started any Windows code (its
// loader never reported the process ready, and left no exit status), which
// happens now and then when the machine is busy: none of the program ran,
// so starting it again is the same test. Each retry is said on stderr. On
// failure GetLastError() holds the last attempt's error.
BOOL CreateProcessAgainOnWineFailure(const char* application, char* commandLine, BOOL inheritHandles,
                                     DWORD flags, const char* directory, STARTUPINFOA* startup,
                                     PROCESS_INFORMATION* process);

}  // namespace testing_support
