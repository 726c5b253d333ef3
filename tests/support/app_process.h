// Runs a Windows program in its own process for a test and ends it when the
// test is done, whatever happened.
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

// The 64-bit Kelvrane.exe of this build.
std::string KelvraneExe();

class AppProcess {
public:
    AppProcess() = default;
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;
    // Ends the program if it is still running.
    ~AppProcess();

    // Starts `exe` with `arguments`; false (and the reason in *error) when it cannot.
    bool Start(const std::string& exe, const std::string& arguments, std::string* error);
    // Waits at most timeoutMs for the program to end; true with its exit code when it did.
    bool WaitForExit(DWORD timeoutMs, DWORD* exitCode);
    // A top-level window of this process with this caption, waiting at most timeoutMs.
    HWND WaitForWindow(const std::string& caption, DWORD timeoutMs) const;
    DWORD Id() const { return m_info.dwProcessId; }
    bool Running() const;

private:
    PROCESS_INFORMATION m_info{};
};

}  // namespace testing_support
