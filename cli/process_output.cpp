#include "process_output.h"

#include "com_port.h"

#include <vector>

namespace kelvrane {

namespace {

bool IsUsableHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    // FILE_TYPE_UNKNOWN with an error means the value is no open handle;
    // without one it is a handle of a kind we can still write to.
    SetLastError(ERROR_SUCCESS);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == ERROR_SUCCESS;
}

}  // namespace

ProcessOutput::ProcessOutput() {
    out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    err_ = GetStdHandle(STD_ERROR_HANDLE);
    const bool outUsable = IsUsableHandle(out_);
    const bool errUsable = IsUsableHandle(err_);
    if (!outUsable || !errUsable) {
        const HANDLE console = ParentConsole();
        if (!outUsable) out_ = console;
        if (!errUsable) err_ = console;
    }
}

ProcessOutput::~ProcessOutput() {
    if (console_ != INVALID_HANDLE_VALUE) CloseHandle(console_);
    if (attached_) FreeConsole();
}

LineOutput ProcessOutput::Writers() {
    return LineOutput{[this](const std::string& line) {
                                 DWORD error = ERROR_SUCCESS;
                                 if (!WriteLine(out_, line, &error) && lostOutputError_ == ERROR_SUCCESS)
                                     lostOutputError_ = error;
                             },
                             [this](const std::string& line) {
                                 DWORD error = ERROR_SUCCESS;
                                 WriteLine(err_, line, &error);
                             }};
}

int ProcessOutput::ExitCode(int commandExitCode, int lostCode, const std::string& note) {
    if (lostOutputError_ == ERROR_SUCCESS || commandExitCode != kExitOk) return commandExitCode;
    DWORD error = ERROR_SUCCESS;
    WriteLine(err_,
              "A result line could not be written to the output: " +
                  WindowsErrorText(lostOutputError_) + note,
              &error);
    return lostCode;
}

HANDLE ProcessOutput::ParentConsole() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return INVALID_HANDLE_VALUE;
    attached_ = true;
    console_ = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    return console_;
}

// Output is a few hundred bytes, well inside a pipe's buffer, so a write does
// not wait on a reader. A stream the process was not given at all is no
// failure: such a start reports by its exit code alone.
bool ProcessOutput::WriteLine(HANDLE handle, const std::string& line, DWORD* error) {
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return true;
    const std::string text = line + "\r\n";
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // The console shows its own code page; the text (system error
        // messages included) is in the ANSI one, so it goes over as UTF-16.
        const int length = static_cast<int>(text.size());
        const int wideLength = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
        if (wideLength > 0) {
            // A vector rather than std::wstring: the wide string's library
            // instantiation (35 KB) would come in for this one buffer.
            std::vector<wchar_t> wide(static_cast<std::size_t>(wideLength));
            MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), wideLength);
            DWORD written = 0;
            if (WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
                return true;
            *error = GetLastError();
            return false;
        }
    }
    std::size_t offset = 0;
    while (offset < text.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data() + offset, static_cast<DWORD>(text.size() - offset), &written,
                       nullptr)) {
            *error = GetLastError();
            return false;
        }
        if (written == 0) {
            *error = ERROR_WRITE_FAULT;
            return false;
        }
        offset += written;
    }
    return true;
}

}  // namespace kelvrane
