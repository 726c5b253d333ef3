#include "modem_ready.h"

#include "overlapped_wait.h"
#include "serial_line.h"

#include <algorithm>

namespace kelvrane {

namespace {

// Bytes taken from the line per read.
constexpr DWORD kReadCapacity = 256;
// The longest line kept to report as other text.
constexpr std::size_t kOtherTextMax = 40;

// Sorts one complete line into the result; true for "OK".
bool TakeLine(const std::string& line, ModemReadyResult* result) {
    if (line.empty()) return false;
    if (line == "OK") return true;
    if (line == "ERROR") {
        ++result->errorAnswers;
    } else if (line == kModemReadyCommand) {
        result->echoSeen = true;
    } else if (result->otherText.empty()) {
        result->otherText = line.substr(0, kOtherTextMax);
    }
    return false;
}

// Takes the complete lines (ended by CR or LF) off the front of *received;
// true when one of them is "OK".
bool TakeLines(std::string* received, ModemReadyResult* result) {
    bool ok = false;
    std::size_t end;
    while ((end = received->find_first_of("\r\n")) != std::string::npos) {
        ok = TakeLine(received->substr(0, end), result) || ok;
        received->erase(0, end + 1);
    }
    return ok;
}

ModemReadyResult LineFailed(ModemReadyResult result, const char* step, DWORD error) {
    result.outcome = ModemReadyOutcome::LineFailed;
    result.failedStep = step;
    result.error = error;
    return result;
}

}  // namespace

ModemReadyResult WaitForModemReady(HANDLE port, DWORD timeoutMs, unsigned long long startUs,
                                   HANDLE stop) {
    ModemReadyResult result;
    const unsigned long long deadline =
        MonotonicMicroseconds() + static_cast<unsigned long long>(timeoutMs) * 1000u;
    // What the modem said before it was asked (or before its reset) is no answer.
    DWORD error = ERROR_SUCCESS;
    if (!ClearReceived(port, &error)) return LineFailed(result, "clearing", error);

    const std::string command = std::string(kModemReadyCommand) + "\r";
    unsigned long long nextCommand = 0;
    std::string received;
    for (;;) {
        const unsigned long long now = MonotonicMicroseconds();
        const bool late = now >= deadline;
        if (!late && now >= nextCommand) {
            const LineResult written = WriteToLine(port, command);
            if (!written.ok) return LineFailed(result, "writing to", written.error);
            ++result.commandsSent;
            nextCommand = now + kModemReadyProbeIntervalMs * 1000u;
        }
        LineResult read;
        do {
            read = ReadFromLine(port, &received, kReadCapacity);
            if (!read.ok) return LineFailed(result, "reading", read.error);
        } while (read.bytes == kReadCapacity);
        if (TakeLines(&received, &result)) {
            result.outcome = ModemReadyOutcome::Ready;
            result.readyAfterUs = MonotonicMicroseconds() - startUs;
            return result;
        }
        // The line is read once more after the bound, for an answer on its way.
        if (late) break;
        const unsigned long long leftMs = (deadline - now + 999u) / 1000u;
        const DWORD pauseMs = static_cast<DWORD>(std::min<unsigned long long>(kModemReadyPollMs, leftMs));
        if (stop == nullptr) {
            Sleep(pauseMs);
        } else if (WaitForSingleObject(stop, pauseMs) == WAIT_OBJECT_0) {
            result.outcome = ModemReadyOutcome::Stopped;
            return result;
        }
    }
    if (!received.empty()) TakeLine(received, &result);
    result.outcome = result.errorAnswers > 0 ? ModemReadyOutcome::OnlyError : ModemReadyOutcome::NoAnswer;
    return result;
}

}  // namespace kelvrane
