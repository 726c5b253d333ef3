#include "process_start.h"

#include <cstdio>
#include <string>

namespace testing_support {

namespace {

const int kStartAttempts = 3;
const DWORD kPauseBeforeAgainMs = 200;

}  // namespace

BOOL CreateProcessAgainOnWineFailure(const char* application, char* commandLine, BOOL inheritHandles,
                                     DWORD flags, const char* directory, STARTUPINFOA* startup,
                                     PROCESS_INFORMATION* process) {
    // CreateProcessA may write into the command line: each attempt gets the original.
    const std::string original(commandLine);
    for (int attempt = 1;; ++attempt) {
        original.copy(commandLine, original.size());
        commandLine[original.size()] = '\0';
        if (::CreateProcessA(application, commandLine, nullptr, nullptr, inheritHandles, flags, nullptr,
                             directory, startup, process))
            return TRUE;
        const DWORD error = ::GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) {
            ::SetLastError(error);
            return FALSE;
        }
        std::fprintf(stderr,
                     "process_start: Wine could not start %s (error %lu: its process ended before any "
                     "of its code ran); starting it again (attempt %d of %d)\n",
                     original.c_str(), static_cast<unsigned long>(error), attempt + 1, kStartAttempts);
        std::fflush(stderr);
        ::Sleep(kPauseBeforeAgainMs);
    }
}

}  // namespace testing_support
