#include "pin_release_text.h"

namespace kelvrane {

std::string PinLevelText(const PinReleaseReport& report, PinNamed pin) {
    const std::string subject = pin == PinNamed::It ? "it" : "GPIO 2";
    if (report.released()) return subject + " reads high";
    if (report.known) return subject + " still reads low";
    return subject + " could not be read back";
}

std::string PinReleaseText(const PinReleaseReport& report, PinNamed pin, EarlierRelease earlier) {
    std::string text = PinLevelText(report, pin);
    if (report.released() && report.releaseWrites == 0) return text;
    text += " after " + std::to_string(report.releaseWrites) +
            (earlier == EarlierRelease::Written ? " more release writes" : " release writes");
    if (!report.released() && !report.failure.empty()) text += " (" + report.failure + ")";
    return text;
}

}  // namespace kelvrane
