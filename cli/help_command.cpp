#include "help_command.h"

#include "arguments.h"
#include "modem_limits.h"
#include "module_path.h"
#include "stop_command.h"

namespace kelvrane {

namespace {

// The running program's file name (Kelvrane.exe, Kelvrane.com, or a renamed
// copy's), as the person typed or clicked it.
std::string ProgramFileName() {
    const std::string path = ModulePath();
    const std::size_t slash = path.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::string("Kelvrane.exe") : name;
}

}  // namespace

void WriteUsage(const LineWriter& write) {
    const std::string maxHold = std::to_string(kModemResetMaxLowHoldMs);
    const std::string program = ProgramFileName();
    write("Usage: " + program + " [/list [/ids] | /reset PORT [/low-ms N] [/wait-ready N] | /?]");
    write("       " + program + " /check PORT [/timeout S]");
    write("       " + program +
          " /watch PORT [/every S] [/misses N] [/low-ms N] [/wait-ready S] [/timeout S] [/log FILE]");
    write("       " + program + " /stop PORT");
    write("              [/eventlog] [/metrics FILE.prom]");
    write("       " + program + " /eventlog-install | /eventlog-remove");
    write("  /list           print the present serial ports, one per line, in the dialog's order");
    write("  /ids            with /list: each port, its bridge's USB serial number, VID:PID and");
    write("                  location, tab-separated (- where there is none)");
    write("  /reset PORT     reset the modem on PORT (e.g. COM5), printing one line per step");
    write("  PORT            a port name, or serial:TEXT: the present port of the bridge whose");
    write("                  USB serial number is TEXT (not case-sensitive)");
    write("  /low-ms N       with /reset: hold GPIO 2 low for N ms (0 to " + maxHold +
          ") before releasing it");
    write("  /wait-ready N   with /reset: then send AT until the modem answers OK, for at most");
    write("                  N s (1 to " + std::to_string(kModemReadyMaxSeconds) +
          "), and print how long it took");
    write("  /check PORT     one look at the modem for a monitoring system: reads GPIO 2, sends AT");
    write("                  and waits for OK; one status line within /timeout S (default " +
          std::to_string(kCheckDefaultTimeoutSeconds) + ", 1 to " + std::to_string(kCheckMaxTimeoutSeconds) +
          ") + 0.5 s in all");
    write("  /watch PORT     a watchdog until told to end: a check every /every S (default " +
          std::to_string(kWatchDefaultEverySeconds) + ");");
    write("                  after /misses N in a row (default " + std::to_string(kWatchDefaultMisses) +
          ") a reset and a wait of /wait-ready S");
    write("                  (default " + std::to_string(kWatchDefaultWaitReadySeconds) +
          "), doubled after each reset that did not help (at most 3600 s);");
    write("                  a port in use or not there is no miss; /log FILE appends the log there");
    write("                  (a relative FILE is taken from the current folder, which for a");
    write("                  scheduled task is usually C:\\Windows\\System32: give a full path,");
    write("                  e.g. /log C:\\ProgramData\\Kelvrane\\watch.log)");
    write("  /stop PORT      tell the /watch of PORT (named as it was started) running on this");
    write("                  machine to end as Ctrl+C would, and wait for it: use before ending its task");
    write("  /eventlog       with /watch: report the events that matter to the Windows Event Log");
    write("                  (source Kelvrane, Application log; register it with /eventlog-install)");
    write("  /metrics FILE   with /watch: after every check, replace FILE (*.prom) with the watch's");
    write("                  state for Prometheus (windows_exporter's textfile collector)");
    write("  /eventlog-install  register the event source Kelvrane to this program (an administrator);");
    write("                  /eventlog-remove deletes it");
    write("  /?              print this text; anywhere on the line it wins over the rest");
    write("Switches may start with / or - and are not case-sensitive. Without a switch,");
    write("Kelvrane.exe shows the Modem Reset dialog.");
    write("Exit codes: 0 done; 2 bad arguments; 3 the port cannot be opened or configured,");
    write("  or no single present bridge has the serial number;");
    write("  4 a register request was refused or timed out (every write is still tried);");
    write("  5 the writes were accepted but GPIO 2 reads back low; 6 listing the ports failed;");
    write("  7 the reset was stopped by Ctrl+C or Ctrl+Break and finished early;");
    write("  8 a result line could not be written; 9 an unexpected internal error;");
    write("  10 /wait-ready: the modem did not answer OK in time, or the bridge was pulled out;");
    write("  11 /wait-ready: the modem answered only ERROR;");
    write("  12 a release failed and GPIO 2 still reads low: the modem is held in reset.");
    write("/check uses the monitoring plugins' exit codes instead, not the ones above:");
    write("  0 OK; 2 CRITICAL (no answer, only ERROR, GPIO 2 low: held in reset, port not there);");
    write("  3 UNKNOWN (port in use by another program, bad arguments, anything undecided).");
    write("/watch ends with 0 when told to end (Ctrl+C, closed, log-off, shut-down), 8 when its");
    write("  log or metrics file cannot be written at start, 12 when it ends with GPIO 2 low.");
    write("/stop ends with 0 when the watch ended, 13 when no watch of PORT runs on this machine,");
    write("  14 when one runs but could not be told (another user's) or had not ended after " +
          std::to_string(kStopWaitMs / 1000u) + " s.");
    write("/eventlog-install and /eventlog-remove end with 15 when the registry refuses the change.");
}

}  // namespace kelvrane
