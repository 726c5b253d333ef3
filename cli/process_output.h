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

    CommandLineOutput Writers();

private:
    // Joins the starter's console and opens its screen buffer;
    // INVALID_HANDLE_VALUE when the starter has no console.
    HANDLE ParentConsole();
    static void WriteLine(HANDLE handle, const std::string& line);

    HANDLE out_ = INVALID_HANDLE_VALUE;
    HANDLE err_ = INVALID_HANDLE_VALUE;
    HANDLE console_ = INVALID_HANDLE_VALUE;
    bool attached_ = false;
};

}  // namespace kelvrane
