// Kelvrane.com started on its own (double-clicked in Explorer, which gives it
// a console of its own) without a command: the person wanted the dialog, so
// it starts Kelvrane.exe beside it instead of flashing a usage text in a
// console that closes at once.
#pragma once

#include <windows.h>

#include "command_line.h"

namespace kelvrane {

// How long a console left open for its message waits for a key.
constexpr DWORD kKeyWaitMs = 60000;

// True when this process is the only one on its console (the console was
// made for it, not shared with a shell that started it) and runs where a
// person can see a window.
bool AloneOnItsConsole();

// Starts the dialog program (Kelvrane.exe beside this program: the same path
// with ".exe") and
// returns kExitOk; when it cannot, says why on `output.err`, waits for a key
// (at most kKeyWaitMs) so that the message can be read, and returns
// kExitBadArguments, as a start without a command does.
int StartTheDialogProgram(const LineOutput& output);

}  // namespace kelvrane
