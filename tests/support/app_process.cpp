#include "app_process.h"

#include <vector>

#include "process_start.h"
#include "window_probe.h"

namespace testing_support {

std::string KelvraneExe() {
    // scripts/test-win32.sh names the shipped 32-bit program here.
    char path[MAX_PATH + 1] = {};
    const DWORD length = ::GetEnvironmentVariableA("KELVRANE_EXE", path, sizeof path);
    if (length > 0 && length < sizeof path) return std::string(path, length);
    return KELVRANE_BUILT_EXE;
}

WORD ExecutableMachine(const std::string& exe) {
    HANDLE file = ::CreateFileA(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    IMAGE_DOS_HEADER dos{};
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    DWORD read = 0;
    LARGE_INTEGER at{};
    bool ok = ::ReadFile(file, &dos, sizeof dos, &read, nullptr) && read == sizeof dos &&
              dos.e_magic == IMAGE_DOS_SIGNATURE;
    at.QuadPart = dos.e_lfanew;
    ok = ok && ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
         ::ReadFile(file, &signature, sizeof signature, &read, nullptr) && read == sizeof signature &&
         signature == IMAGE_NT_SIGNATURE && ::ReadFile(file, &header, sizeof header, &read, nullptr) &&
         read == sizeof header;
    ::CloseHandle(file);
    return ok ? header.Machine : 0;
}

AppProcess::~AppProcess() {
    if (m_info.hProcess) {
        if (Running()) {
            ::TerminateProcess(m_info.hProcess, 99);
            ::WaitForSingleObject(m_info.hProcess, 5000);
        }
        ::CloseHandle(m_info.hProcess);
    }
    if (m_info.hThread) ::CloseHandle(m_info.hThread);
}

bool AppProcess::Start(const std::string& exe, const std::string& arguments, std::string* error) {
    std::string commandLine = "\"" + exe + "\"";
    if (!arguments.empty()) commandLine += " " + arguments;
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessAgainOnWineFailure(nullptr, buffer.data(), FALSE, 0, nullptr, &startup, &m_info)) {
        *error = "cannot start " + commandLine + ": error " + std::to_string(::GetLastError());
        return false;
    }
    // Lets the caller find the program's windows as soon as it can take input.
    ::WaitForInputIdle(m_info.hProcess, 10000);
    return true;
}

bool AppProcess::Running() const {
    return m_info.hProcess && ::WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT;
}

bool AppProcess::IsWow64() const {
    BOOL wow64 = FALSE;
    return m_info.hProcess && ::IsWow64Process(m_info.hProcess, &wow64) && wow64;
}

bool AppProcess::WaitForExit(DWORD timeoutMs, DWORD* exitCode) {
    if (!m_info.hProcess || ::WaitForSingleObject(m_info.hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
    ::GetExitCodeProcess(m_info.hProcess, exitCode);
    return true;
}

HWND AppProcess::WaitForWindow(const std::string& caption, DWORD timeoutMs) const {
    HWND found = nullptr;
    WaitUntil(timeoutMs, [&] {
        for (HWND window : TopLevelWindows(Id())) {
            if (WindowText(window) == caption) {
                found = window;
                return true;
            }
        }
        return false;
    });
    return found;
}

}  // namespace testing_support
