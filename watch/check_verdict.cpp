#include "check_verdict.h"

namespace kelvrane {

PluginExitCode PluginCode(CheckOutcome outcome) {
    switch (outcome) {
    case CheckOutcome::Ok: return kPluginOk;
    case CheckOutcome::NoAnswer:
    case CheckOutcome::OnlyError:
    case CheckOutcome::HeldInReset:
    case CheckOutcome::Absent: return kPluginCritical;
    case CheckOutcome::InUse:
    case CheckOutcome::Undecided: return kPluginUnknown;
    }
    return kPluginUnknown;
}

const char* PluginStatusWord(PluginExitCode code) {
    switch (code) {
    case kPluginOk: return "OK";
    case kPluginWarning: return "WARNING";
    case kPluginCritical: return "CRITICAL";
    case kPluginUnknown: return "UNKNOWN";
    }
    return "UNKNOWN";
}

std::string SecondsWithMillis(std::uint64_t us) {
    const std::uint64_t ms = (us + 500u) / 1000u;
    std::string fraction = std::to_string(ms % 1000u);
    fraction.insert(0, 3 - fraction.size(), '0');
    return std::to_string(ms / 1000u) + "." + fraction;
}

namespace {

// The guidelines keep '|' for the performance data; a text never holds one.
std::string WithoutPipes(std::string text) {
    for (char& c : text) {
        if (c == '|') c = '/';
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

}  // namespace

std::string PluginLine(const std::string& port, const CheckReport& report) {
    std::string line = std::string("MODEM ") + PluginStatusWord(PluginCode(report.outcome)) + " - " +
                       WithoutPipes(port + (report.where.empty() ? "" : " (" + report.where + ")") + " " +
                                    report.text);
    if (report.timed) line += " | time=" + SecondsWithMillis(report.elapsedUs) + "s;;;0";
    return line;
}

std::string PluginBadArgumentsLine(const std::string& error) {
    return std::string("MODEM ") + PluginStatusWord(kPluginUnknown) + " - " + WithoutPipes(error);
}

}  // namespace kelvrane
