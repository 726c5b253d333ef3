#include "modem_ready.h"

#include "overlapped_wait.h"
#include "serial_line.h"

#include <algorithm>

namespace kelvrane {

namespace {

// Bytes taken from the line per read.
constexpr DWORD kReadCapacity = 256;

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
    for (;;) {
        const unsigned long long now = MonotonicMicroseconds();
        const bool late = now >= deadline;
        if (!late && now >= nextCommand) {
            const LineResult written = WriteToLine(port, command);
            if (!written.ok) return LineFailed(result, "writing to", written.error);
            ++result.commandsSent;
            nextCommand = now + kModemReadyProbeIntervalMs * 1000u;
        }
        // What has come, a full read at a time; a modem that talks faster
        // than it is read still lets the wait end at its bound.
        LineResult read;
        do {
            std::string received;
            read = ReadFromLine(port, &received, kReadCapacity);
            if (!read.ok) return LineFailed(result, "reading", read.error);
            result.replies.Feed(received);
        } while (read.bytes == kReadCapacity && result.replies.verdict() != ModemVerdict::Ok &&
                 MonotonicMicroseconds() < deadline);
        if (result.replies.verdict() == ModemVerdict::Ok) {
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
    result.replies.End();
    result.outcome = result.replies.verdict() == ModemVerdict::OnlyError ? ModemReadyOutcome::OnlyError
                                                                         : ModemReadyOutcome::NoAnswer;
    return result;
}

}  // namespace kelvrane
