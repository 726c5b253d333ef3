// Runs a Windows program in its own process for a test and ends it when the
// test is done, whatever happened.
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

// The program under test: the Windows path in the environment variable
// KELVRANE_EXE when it is set, else the 64-bit Kelvrane.exe of this build.
std::string KelvraneExe();

// The machine an executable is built for, from its PE header
// (IMAGE_FILE_MACHINE_I386, IMAGE_FILE_MACHINE_AMD64); 0 when it is no PE file.
WORD ExecutableMachine(const std::string& exe);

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
    // Whether the program runs as a 32-bit process on 64-bit Windows; false
    // when the system cannot say.
    bool IsWow64() const;

private:
    PROCESS_INFORMATION m_info{};
};

}  // namespace testing_support
