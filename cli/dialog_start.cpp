#include "dialog_start.h"

#include "com_port.h"
#include "narrow_text.h"
#include "start_arguments.h"

#include <string>
#include <vector>

namespace kelvrane {

namespace {

// The dialog program's path, with its terminator: this program's own with
// ".exe" for its extension, so that a renamed pair still finds each other.
// Read and used in UTF-16, so that a folder whose name the 8-bit code page
// cannot hold (say, one with "Ł") still works.
std::vector<wchar_t> DialogProgramPath() {
    std::vector<wchar_t> path = ModulePathWide();
    for (std::size_t i = path.size(); i > 0; --i) {
        const wchar_t c = path[i - 1];
        if (c == L'\\' || c == L'/') break;
        if (c == L'.') {
            path.resize(i - 1);
            break;
        }
    }
    for (const wchar_t* c = L".exe"; *c != L'\0'; ++c) path.push_back(*c);
    path.push_back(L'\0');
    return path;
}

// Waits at most kKeyWaitMs for a key pressed on the console, whatever the
// standard input is.
void WaitForAKey() {
    const HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return;
    FlushConsoleInputBuffer(input);
    const ULONGLONG deadline = GetTickCount64() + kKeyWaitMs;
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        if (WaitForSingleObject(input, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) break;
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputA(input, &record, 1, &read)) break;
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
    CloseHandle(input);
}

}  // namespace

bool AloneOnItsConsole() {
    DWORD processes[2] = {};
    if (GetConsoleProcessList(processes, 2) != 1) return false;
    // A service or a task that runs while nobody is logged on has a console
    // too, in a window station nobody sees: a dialog there would wait forever.
    USEROBJECTFLAGS flags{};
    const HWINSTA station = GetProcessWindowStation();
    return station != nullptr &&
           GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
}

int StartTheDialogProgram(const LineOutput& output) {
    const std::vector<wchar_t> path = DialogProgramPath();
    // The command line: the path quoted; CreateProcessW may write to it.
    std::vector<wchar_t> commandLine(1, L'"');
    commandLine.insert(commandLine.end(), path.begin(), path.end() - 1);
    commandLine.push_back(L'"');
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(path.data(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return kExitOk;
    }
    output.err("Cannot start the Modem Reset dialog, " + NarrowText(path.data()) + ": " +
               WindowsErrorText(GetLastError()));
    output.err("Kelvrane.com runs commands only (Kelvrane.com /? lists them); the dialog is "
               "Kelvrane.exe, which belongs beside it.");
    output.err("Press any key to close this window.");
    WaitForAKey();
    return kExitBadArguments;
}

}  // namespace kelvrane
