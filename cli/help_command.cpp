#include "help_command.h"

#include "modem_limits.h"

namespace kelvrane {

void WriteUsage(const LineWriter& write) {
    const std::string maxHold = std::to_string(kModemResetMaxLowHoldMs);
    write("Usage: Kelvrane.exe [/list | /reset PORT [/low-ms N] [/wait-ready N] | /?]");
    write("  (no arguments)  Kelvrane.exe shows the Modem Reset dialog");
    write("  /list           print the present serial ports, one per line, in the dialog's order");
    write("  /reset PORT     reset the modem on PORT (e.g. COM5), printing one line per step");
    write("  /low-ms N       with /reset: hold GPIO 2 low for N ms (0 to " + maxHold +
          ") before releasing it");
    write("  /wait-ready N   with /reset: then send AT until the modem answers OK, for at most");
    write("                  N s (1 to " + std::to_string(kModemReadyMaxSeconds) +
          "), and print how long it took");
    write("  /?              print this text");
    write("Switches may start with / or - and are not case-sensitive.");
    write("Exit codes: 0 done; 2 bad arguments; 3 the port cannot be opened or configured;");
    write("  4 a register request was refused or timed out (every write is still tried);");
    write("  5 the writes were accepted but GPIO 2 reads back low; 6 listing the ports failed;");
    write("  7 the reset was told to end (Ctrl+C, console closed, log-off) and finished early;");
    write("  8 a result line could not be written; 9 an unexpected internal error;");
    write("  10 /wait-ready: the modem did not answer OK in time; 11 it answered only ERROR.");
}

}  // namespace kelvrane
