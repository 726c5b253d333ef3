#include "wait_ready.h"

#include "com_port.h"
#include "hex_text.h"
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

// A modem's text as it can be printed: a byte outside printable ASCII as <XX>.
std::string PrintableText(const std::string& text) {
    std::string printable;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            printable.push_back(c);
        } else {
            printable += "<" + HexText(byte, 2, HexCase::Upper) + ">";
        }
    }
    return printable;
}

// What came back from a modem that never answered OK. With nothing at all,
// the first thing to check is flow control: RTS stays off (as the connect
// leaves it), and a modem set to hardware flow control then sends nothing.
std::string SeenText(const ModemLines& replies) {
    if (!replies.otherText().empty()) {
        const char* unfinished = replies.otherTextUnfinished() ? " (with no line end)" : "";
        return "it sent \"" + PrintableText(replies.otherText()) + "\"" + unfinished + " instead";
    }
    if (replies.echoSeen()) return "only the echo of " + std::string(kModemReadyCommand) + " came back";
    return "nothing came back (check first that the modem does not use hardware flow control: "
           "RTS stays off, and such a modem sends nothing then)";
}

}  // namespace

int WaitForModemAndReport(HANDLE port, const std::string& prefix, DWORD seconds,
                          unsigned long long releaseSentUs, HANDLE stop,
                          const LineOutput& output) {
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
        output.err(prefix + "the modem answered ERROR " + TimesText(result.replies.errorAnswers()) +
                   " and never OK within " + bound + sent);
        return kExitModemError;
    case ModemReadyOutcome::NoAnswer:
        output.err(prefix + "the modem did not answer OK within " + bound + sent + ": " +
                   SeenText(result.replies));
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
