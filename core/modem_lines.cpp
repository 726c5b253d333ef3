#include "modem_lines.h"

namespace kelvrane {

void ModemLines::Feed(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size && !ok_ && !ended_; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            TakeLine();
        } else if (line_.size() < kKeptChars) {
            line_.push_back(c);
        } else {
            lineCut_ = true;
        }
    }
}

void ModemLines::End() {
    if (ended_ || ok_) return;
    ended_ = true;
    if (otherText_.empty() && !line_.empty()) {
        otherText_ = line_;
        otherTextUnfinished_ = true;
    }
    line_.clear();
    lineCut_ = false;
}

ModemVerdict ModemLines::verdict() const {
    if (ok_) return ModemVerdict::Ok;
    return errorAnswers_ > 0 ? ModemVerdict::OnlyError : ModemVerdict::NoAnswer;
}

void ModemLines::TakeLine() {
    // A cut line is too long to be an answer or the echo.
    const bool whole = !lineCut_;
    if (whole && line_ == "OK") {
        ok_ = true;
    } else if (whole && line_ == "ERROR") {
        ++errorAnswers_;
    } else if (whole && line_ == kModemCommand) {
        echoSeen_ = true;
    } else if (!line_.empty() && otherText_.empty()) {
        otherText_ = line_;
    }
    line_.clear();
    lineCut_ = false;
}

}  // namespace kelvrane
