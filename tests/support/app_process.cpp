#include "app_process.h"

#include <vector>

#include "window_probe.h"

namespace testing_support {

std::string KelvraneExe() { return KELVRANE_EXE; }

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
    if (!::CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &m_info)) {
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
