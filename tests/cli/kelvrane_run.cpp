#include "kelvrane_run.h"

#include "app_process.h"
#include "process_start.h"

#include <utility>

namespace clitest {

namespace {

// Reads a file to its end.
void ReadToEnd(HANDLE file, std::string* text) {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text->append(buffer, read);
}

// Moves what a pipe holds now into *text without waiting for more. Under Wine
// a blocking read of a pipe that was never written to does not always end
// when the writer goes, so the pipes are polled instead.
void TakeAvailable(HANDLE pipe, std::string* text) {
    if (pipe == nullptr) return;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
        std::string chunk(available, '\0');
        DWORD read = 0;
        if (!ReadFile(pipe, &chunk[0], available, &read, nullptr) || read == 0) return;
        text->append(chunk, 0, read);
    }
}

std::string LastErrorText(const char* what) {
    return std::string(what) + " failed: error " + std::to_string(GetLastError());
}

// A pipe whose write end the child inherits and whose read end stays here.
bool ChildOutputPipe(HANDLE* read, HANDLE* write) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(read, write, &inheritable, 0)) return false;
    SetHandleInformation(*read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

}  // namespace

std::string ProgramPath(Program program) {
    std::string path = testing_support::KelvraneExe();
    if (program == Program::Console) path.replace(path.size() - 4, 4, ".com");
    return path;
}

const char* ProgramName(Program program) {
    return program == Program::Console ? "Kelvrane.com" : "Kelvrane.exe";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

KelvraneRun::~KelvraneRun() {
    EndAndRelease();
}

bool KelvraneRun::Start(const std::string& arguments, Redirect redirect, std::string* error,
                        Program program) {
    return StartProgram(ProgramPath(program), true, arguments, redirect, error);
}

bool KelvraneRun::StartProgram(const std::string& exe, bool quoteProgram,
                               const std::string& arguments, Redirect redirect,
                               std::string* error, const char* directory) {
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE outWrite = nullptr;
    HANDLE errWrite = nullptr;
    BOOL inherit = TRUE;
    DWORD flags = 0;

    switch (redirect) {
    case Redirect::PipesOnNewConsole:
        flags = CREATE_NEW_CONSOLE;
        [[fallthrough]];
    case Redirect::Pipes:
        if (!ChildOutputPipe(&outRead_, &outWrite) || !ChildOutputPipe(&errRead_, &errWrite)) {
            *error = LastErrorText("CreatePipe");
            if (outWrite) CloseHandle(outWrite);
            return false;
        }
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        break;
    case Redirect::SharedFile: {
        char tempFolder[MAX_PATH + 1] = {};
        char path[MAX_PATH + 1] = {};
        if (!GetTempPathA(sizeof tempFolder, tempFolder) ||
            !GetTempFileNameA(tempFolder, "kcl", 0, path)) {
            *error = LastErrorText("GetTempFileName");
            return false;
        }
        filePath_ = path;
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        file_ = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            *error = LastErrorText("CreateFile of the output file");
            return false;
        }
        startup.hStdOutput = file_;
        startup.hStdError = file_;
        break;
    }
    case Redirect::Nothing:
        inherit = FALSE;
        flags = DETACHED_PROCESS;
        break;
    case Redirect::FullDevice:
    case Redirect::ClosedPipe: {
        if (!ChildOutputPipe(&errRead_, &errWrite)) {
            *error = LastErrorText("CreatePipe");
            return false;
        }
        if (redirect == Redirect::FullDevice) {
            // Wine's Z: drive is the Unix root, so this is /dev/full.
            SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
            outWrite = CreateFileA("Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr);
            if (outWrite == INVALID_HANDLE_VALUE) {
                outWrite = nullptr;
                *error = LastErrorText("CreateFile of Z:\\dev\\full");
                CloseHandle(errWrite);
                return false;
            }
        } else {
            HANDLE outRead = nullptr;
            if (!ChildOutputPipe(&outRead, &outWrite)) {
                *error = LastErrorText("CreatePipe");
                CloseHandle(errWrite);
                return false;
            }
            CloseHandle(outRead);  // the reader is gone before the first line
        }
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        break;
    }
    }

    std::string commandLine = quoteProgram ? "\"" + exe + "\"" : exe;
    if (!arguments.empty()) commandLine += " " + arguments;
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back('\0');
    // Naming the program apart keeps an unquoted path with blanks from being
    // looked for at its first blank.
    const BOOL started = testing_support::CreateProcessAgainOnWineFailure(exe.c_str(), buffer.data(), inherit,
                                                                          flags, directory, &startup, &process_);
    const DWORD startError = GetLastError();
    // The child holds its own copies now; the pipes end when the child does.
    if (outWrite) CloseHandle(outWrite);
    if (errWrite) CloseHandle(errWrite);
    if (!started) {
        *error = "cannot start " + commandLine + ": error " + std::to_string(startError);
        return false;
    }
    return true;
}

const std::string& KelvraneRun::OutputSoFar() {
    TakeAvailable(outRead_, &out_);
    return out_;
}

const std::string& KelvraneRun::ErrorSoFar() {
    TakeAvailable(errRead_, &err_);
    return err_;
}

RunResult KelvraneRun::Finish(DWORD timeoutMs) {
    RunResult result;
    if (process_.hProcess == nullptr) return result;
    // Emptying the pipes while waiting keeps a chatty program from filling them.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    do {
        result.ended = WaitForSingleObject(process_.hProcess, 20) == WAIT_OBJECT_0;
        TakeAvailable(outRead_, &out_);
        TakeAvailable(errRead_, &err_);
    } while (!result.ended && GetTickCount64() < deadline);
    if (result.ended) GetExitCodeProcess(process_.hProcess, &result.exitCode);
    EndAndRelease();
    result.out = std::move(out_);
    result.err = std::move(err_);
    return result;
}

void KelvraneRun::EndAndRelease() {
    if (process_.hProcess != nullptr) {
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.hProcess, 99);
            WaitForSingleObject(process_.hProcess, 5000);
        }
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
        process_ = PROCESS_INFORMATION{};
    }
    TakeAvailable(outRead_, &out_);
    TakeAvailable(errRead_, &err_);
    for (HANDLE* pipe : {&outRead_, &errRead_}) {
        if (*pipe) CloseHandle(*pipe);
        *pipe = nullptr;
    }
    if (file_ != INVALID_HANDLE_VALUE) {
        // The file holds both streams, in the order they were written.
        LARGE_INTEGER start{};
        SetFilePointerEx(file_, start, nullptr, FILE_BEGIN);
        ReadToEnd(file_, &out_);
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
    if (!filePath_.empty()) {
        DeleteFileA(filePath_.c_str());
        filePath_.clear();
    }
}

namespace {

RunResult FailedToStart(const std::string& error) {
    RunResult failed;
    failed.err = error;
    return failed;
}

}  // namespace

RunResult RunKelvrane(const std::string& arguments, Redirect redirect, DWORD timeoutMs,
                      Program program) {
    return RunProgram(ProgramPath(program), true, arguments, redirect, timeoutMs);
}

RunResult RunProgram(const std::string& exe, bool quoteProgram, const std::string& arguments,
                     Redirect redirect, DWORD timeoutMs) {
    KelvraneRun run;
    std::string error;
    if (!run.StartProgram(exe, quoteProgram, arguments, redirect, &error)) return FailedToStart(error);
    return run.Finish(timeoutMs);
}

RunResult RunInCmd(const std::string& line, DWORD timeoutMs) {
    const std::string exe = ProgramPath(Program::Windowed);
    const std::string folder = exe.substr(0, exe.find_last_of('\\'));
    char system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return FailedToStart(LastErrorText("GetSystemDirectory"));
    KelvraneRun run;
    std::string error;
    if (!run.StartProgram(std::string(system) + "\\cmd.exe", true, "/v:on /c \"" + line + "\"",
                          Redirect::Pipes, &error, folder.c_str()))
        return FailedToStart(error);
    return run.Finish(timeoutMs);
}

}  // namespace clitest
