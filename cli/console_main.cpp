// Kelvrane.com, the console twin of Kelvrane.exe. A shell that is given
// "Kelvrane" finds the .com first (PATHEXT), and being a console program it is
// waited for, prints into the shell's own console and sets the exit code, as a
// windowed program at an interactive prompt does not. It runs the same
// command line as Kelvrane.exe and never shows a window.
#include "command_line.h"
#include "dialog_start.h"
#include "process_output.h"

int main() {
    const std::vector<std::string> arguments = kelvrane::ProcessArguments();
    kelvrane::ProcessOutput output;
    const kelvrane::LineOutput writers = output.Writers();
    // Double-clicked, it has a console of its own that would close at once.
    if (arguments.empty() && kelvrane::AloneOnItsConsole()) return kelvrane::StartTheDialogProgram(writers);
    if (arguments.empty()) {
        writers.err("Kelvrane.com runs commands only: start Kelvrane.exe for the Modem Reset dialog.");
    }
    return kelvrane::RunProcessCommandLine(arguments, output);
}
