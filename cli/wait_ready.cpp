#include "wait_ready.h"

#include "com_port.h"
#include "modem_ready.h"

namespace kelvrane {

namespace {

// "2.345 s", written by hand (see hex_text.h on snprintf).
std::string SecondsText(unsigned long long us) {
    const unsigned long long ms = us / 1000u;
    std::string fraction = std::to_string(ms % 1000u);
    fraction.insert(0, 3 - fraction.size(), '0');
    return std::to_string(ms / 1000u) + "." + fraction + " s";
}

std::string TimesText(unsigned count) {
    return count == 1 ? "once" : std::to_string(count) + " times";
}

// What came back from a modem that never answered OK.
std::string SeenText(const ModemReadyResult& result) {
    if (!result.otherText.empty()) return "it sent \"" + result.otherText + "\" instead";
    if (result.echoSeen) return "only the echo of " + std::string(kModemReadyCommand) + " came back";
    return "nothing came back";
}

}  // namespace

int WaitForModemAndReport(HANDLE port, const std::string& prefix, DWORD seconds,
                          unsigned long long releaseSentUs, HANDLE stop,
                          const CommandLineOutput& output) {
    const std::string command = kModemReadyCommand;
    const std::string bound = std::to_string(seconds) + " s";
    output.out(prefix + "waiting up to " + bound + " for the modem to answer " + command + " with OK");
    const ModemReadyResult result = WaitForModemReady(port, seconds * 1000u, releaseSentUs, stop);
    const std::string sent = " (" + command + " sent " + TimesText(result.commandsSent) + ")";
    switch (result.outcome) {
    case ModemReadyOutcome::Ready:
        output.out(prefix + "the modem answered OK " + SecondsText(result.readyAfterUs) +
                   " after GPIO 2 was released" + sent);
        return kExitOk;
    case ModemReadyOutcome::OnlyError:
        output.err(prefix + "the modem answered ERROR " + TimesText(result.errorAnswers) +
                   " and never OK within " + bound + sent);
        return kExitModemError;
    case ModemReadyOutcome::NoAnswer:
        output.err(prefix + "the modem did not answer OK within " + bound + sent + ": " +
                   SeenText(result));
        return kExitModemNotReady;
    case ModemReadyOutcome::Stopped:
        output.out(prefix + "told to end: stopped waiting for the modem" + sent);
        return kExitInterrupted;
    case ModemReadyOutcome::LineFailed:
        break;
    }
    output.err(prefix + "waiting for the modem stopped: " + result.failedStep + " the line failed: " +
               WindowsErrorText(result.error));
    return kExitModemNotReady;
}

}  // namespace kelvrane
