// Runs the real Kelvrane.exe, or its console twin Kelvrane.com, with arguments
// in a process of its own, the way a script or a scheduled task would, and
// captures what it writes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace clitest {

// Long enough for a reset whose six requests all time out (3 s each, plus
// their cancellation) and the wind-down.
constexpr DWORD kRunTimeoutMs = 60000;

enum class Redirect {
    Pipes,       // standard output and standard error to two pipes the test reads
    SharedFile,  // both to one file, as "> log.txt 2>&1" does
    Nothing,     // no standard handles and no console to join
    FullDevice,  // standard output to a device that is always full (Z:\dev\full), error to a pipe
    ClosedPipe,  // standard output to a pipe nobody reads any more, error to a pipe
    PipesOnNewConsole,  // Pipes, on a console of its own, as Explorer starts a console program
};

// The two programs that run the command line.
enum class Program {
    Windowed,  // Kelvrane.exe
    Console,   // Kelvrane.com, beside it
};

// Where a program of this build is, as Windows names it.
std::string ProgramPath(Program program);
const char* ProgramName(Program program);

struct RunResult {
    bool ended = false;  // ended by itself within the bound
    DWORD exitCode = 0;
    std::string out;  // with Redirect::SharedFile: everything
    std::string err;
};

// The lines of a program's output, split at "\r\n"; a missing last line end
// is reported as an extra line ending in "<no line end>".
std::vector<std::string> Lines(const std::string& text);

class KelvraneRun {
public:
    KelvraneRun() = default;
    // Ends the program if it still runs and releases everything.
    ~KelvraneRun();
    KelvraneRun(const KelvraneRun&) = delete;
    KelvraneRun& operator=(const KelvraneRun&) = delete;

    // Starts the program with `arguments` (a command line's tail, quoted as
    // the program should split it); false and the reason in *error otherwise.
    bool Start(const std::string& arguments, Redirect redirect, std::string* error,
               Program program = Program::Windowed);
    // The same for the program at `exe` (a copy elsewhere, or another
    // program), its path quoted on the command line when `quoteProgram`, as a
    // shell does, else given as it is, as some services and Run entries do;
    // started in `directory`, or in this process's current folder when nullptr.
    bool StartProgram(const std::string& exe, bool quoteProgram, const std::string& arguments,
                      Redirect redirect, std::string* error, const char* directory = nullptr);
    DWORD Id() const { return process_.dwProcessId; }
    // What the program has written to its standard output pipe so far.
    const std::string& OutputSoFar();
    // The same for its standard error pipe.
    const std::string& ErrorSoFar();
    // Waits at most timeoutMs for the program to end (ending it after that)
    // and collects its output.
    RunResult Finish(DWORD timeoutMs = kRunTimeoutMs);

private:
    void EndAndRelease();

    PROCESS_INFORMATION process_{};
    HANDLE outRead_ = nullptr;
    HANDLE errRead_ = nullptr;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::string filePath_;
    std::string out_;
    std::string err_;
};

// Starts, waits and collects in one call; a program that cannot start gives
// ended == false and the reason in err.
RunResult RunKelvrane(const std::string& arguments, Redirect redirect = Redirect::Pipes,
                      DWORD timeoutMs = kRunTimeoutMs, Program program = Program::Windowed);
// The same for the program at `exe`, quoted or not on its command line.
RunResult RunProgram(const std::string& exe, bool quoteProgram, const std::string& arguments,
                     Redirect redirect = Redirect::Pipes, DWORD timeoutMs = kRunTimeoutMs);

// Runs a command line in cmd.exe (cmd /v:on /c LINE), started in the folder
// of the programs, with both output streams to pipes.
RunResult RunInCmd(const std::string& line, DWORD timeoutMs = kRunTimeoutMs);

}  // namespace clitest
