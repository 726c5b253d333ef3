// Where the command line's output and error lines go. A GUI-subsystem program
// has no console; it is given standard handles only when its starter
// redirected them (or, under Wine, by the Unix shell). A stream without one
// goes to the console of the starting process, when there is one to join; a
// console of its own is never opened.
#pragma once

#include <windows.h>

#include <string>

#include "command_line.h"

namespace kelvrane {

class ProcessOutput {
public:
    ProcessOutput();
    ~ProcessOutput();
    ProcessOutput(const ProcessOutput&) = delete;
    ProcessOutput& operator=(const ProcessOutput&) = delete;

    // Writers whose output lines count as the command's result: one that
    // cannot be written (a full disk, a closed pipe) is remembered.
    LineOutput Writers();

    // The command's exit code; when it succeeded but a result line was lost,
    // said on standard error (with `note` after the reason), `lostCode`. A
    // failure's own code stands: it says more than the lost line does.
    // RunProcessCommandLine chooses lostCode and note for each command.
    int ExitCode(int commandExitCode, int lostCode = kExitOutputLost, const std::string& note = std::string());

private:
    // Joins the starter's console and opens its screen buffer;
    // INVALID_HANDLE_VALUE when the starter has no console.
    HANDLE ParentConsole();
    // False when the line could not be written, with the error in *error.
    static bool WriteLine(HANDLE handle, const std::string& line, DWORD* error);

    HANDLE out_ = INVALID_HANDLE_VALUE;
    HANDLE err_ = INVALID_HANDLE_VALUE;
    HANDLE console_ = INVALID_HANDLE_VALUE;
    bool attached_ = false;
    DWORD lostOutputError_ = ERROR_SUCCESS;  // the first failed result line's error
};

}  // namespace kelvrane
