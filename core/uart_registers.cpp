#include "uart_registers.h"

#include "com_port.h"
#include "overlapped_wait.h"

#include <cstring>
#include <memory>

namespace kelvrane {

namespace {

// Everything the driver may still write into while a request is outstanding:
// the OVERLAPPED (with its event) and both buffers live in one heap block so
// that a request which never comes back can be abandoned as a whole.
struct InFlightRequest {
    OVERLAPPED overlapped;
    unsigned char input[sizeof(UartRegRequest)];
    unsigned char reply[2];
};

RegResult SendRequest(HANDLE port, DWORD code, const void* input, DWORD inputSize,
                      bool wantsReply, DWORD timeoutMs) {
    RegResult result;
    if (port == INVALID_HANDLE_VALUE) {
        return result;  // NoPort
    }

    // Value-initialised: the OVERLAPPED, the input and the reply all start zeroed.
    auto request = std::make_unique<InFlightRequest>();
    std::memcpy(request->input, input, inputSize);
    // Manual reset: the event stays signalled once the request completes, so
    // a wait that starts late still sees it.
    request->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (request->overlapped.hEvent == nullptr) {
        result.status = RegStatus::NotSent;
        result.error = GetLastError();
        return result;
    }

    const DWORD replySize = wantsReply ? static_cast<DWORD>(sizeof(request->reply)) : 0;
    DWORD bytes = 0;
    BOOL done = DeviceIoControl(port, code, request->input, inputSize,
                                wantsReply ? request->reply : nullptr, replySize, &bytes,
                                &request->overlapped);
    DWORD error = done ? ERROR_SUCCESS : GetLastError();
    bool overran = false;

    if (!done && error == ERROR_IO_PENDING) {
        const Completion completion =
            AwaitOverlapped(port, request->overlapped, timeoutMs, kRegCancelTimeoutMs);
        if (completion == Completion::Stuck) {
            // The driver still holds the request and may yet write the reply
            // and the OVERLAPPED, and signal the event. Freeing the block or
            // closing the event now would let it write into reused memory or
            // signal a reused handle, so the block and its event are
            // abandoned on purpose: a small leak instead of a corruption.
            static_cast<void>(request.release());
            result.status = RegStatus::TimedOut;
            result.error = ERROR_TIMEOUT;
            return result;
        }
        overran = completion == Completion::Cancelled;
        done = GetOverlappedResult(port, &request->overlapped, &bytes, FALSE);
        error = done ? ERROR_SUCCESS : GetLastError();
    }
    CloseHandle(request->overlapped.hEvent);

    result.bytesReturned = bytes;
    if (!done) {
        // A request that overran and was cancelled reports the overrun, not
        // the cancellation's "aborted".
        result.status = overran ? RegStatus::TimedOut : RegStatus::Refused;
        result.error = overran ? static_cast<DWORD>(ERROR_TIMEOUT) : error;
        return result;
    }
    if (wantsReply && bytes < replySize) {
        result.status = RegStatus::ShortReply;
        result.error = ERROR_INVALID_DATA;
        return result;
    }
    result.status = RegStatus::Ok;
    if (wantsReply) {
        result.value = static_cast<std::uint16_t>(request->reply[0] | (request->reply[1] << 8));
    }
    return result;
}

UartRegRequest BlockRequest(std::uint16_t reg, std::uint16_t value, std::uint8_t block) {
    UartRegRequest request;
    // The pads go to the driver as well: no stack bytes in them.
    std::memset(&request, 0, sizeof(request));
    request.reg = static_cast<std::uint8_t>(reg & 0xFF);
    request.value = value;
    request.block = block;
    return request;
}

UartWideRegRequest WideRequest(std::uint16_t reg, std::uint16_t value) {
    UartWideRegRequest request;
    std::memset(&request, 0, sizeof(request));
    request.reg = reg;
    request.value = value;
    return request;
}

}  // namespace

bool UsesBlockRequest(std::uint16_t reg, bool blockWrites) {
    return blockWrites || reg <= 0xFF;
}

RegResult WriteUartRegister(HANDLE port, std::uint16_t reg, std::uint16_t value,
                            std::uint8_t block, bool blockWrites, DWORD timeoutMs) {
    if (UsesBlockRequest(reg, blockWrites)) {
        const UartRegRequest request = BlockRequest(reg, value, block);
        return SendRequest(port, kIoctlWriteUartReg, &request, sizeof(request), false,
                           timeoutMs);
    }
    const UartWideRegRequest request = WideRequest(reg, value);
    return SendRequest(port, kIoctlWriteUartWideReg, &request, sizeof(request), false,
                       timeoutMs);
}

RegResult ReadUartRegister(HANDLE port, std::uint16_t reg, std::uint8_t block,
                           bool blockWrites, DWORD timeoutMs) {
    if (UsesBlockRequest(reg, blockWrites)) {
        const UartRegRequest request = BlockRequest(reg, 0, block);
        return SendRequest(port, kIoctlReadUartReg, &request, sizeof(request), true,
                           timeoutMs);
    }
    const UartWideRegRequest request = WideRequest(reg, 0);
    return SendRequest(port, kIoctlReadUartWideReg, &request, sizeof(request), true,
                       timeoutMs);
}

bool BlockWritesFromProbe(const RegResult& probeRead) {
    return probeRead.ok() && BlockWritesForProbeValue(probeRead.value);
}

bool ProbeBlockWrites(HANDLE port, RegResult* read, DWORD timeoutMs) {
    // The probe register fits the block request, so the flag passed does not matter.
    const RegResult result =
        ReadUartRegister(port, kChipProbeRegister, kChipProbeBlock, false, timeoutMs);
    if (read != nullptr) {
        *read = result;
    }
    return BlockWritesFromProbe(result);
}

const char* RegStatusName(RegStatus status) {
    switch (status) {
    case RegStatus::Ok: return "ok";
    case RegStatus::Refused: return "refused by the driver";
    case RegStatus::TimedOut: return "timed out";
    case RegStatus::ShortReply: return "short reply";
    case RegStatus::NoPort: return "no port";
    case RegStatus::NotSent: return "not sent";
    }
    return "unknown status";
}

std::string DescribeRegFailure(bool isWrite, std::uint16_t reg, std::uint8_t block,
                               const RegResult& result) {
    if (result.ok()) {
        return std::string();
    }
    std::string text = isWrite ? "Writing register " : "Reading register ";
    text += std::to_string(reg) + " in block " + std::to_string(block) + " " +
            RegStatusName(result.status);
    if (result.status == RegStatus::ShortReply) {
        text += " (" + std::to_string(result.bytesReturned) + " of 2 bytes)";
    } else if (result.status != RegStatus::NoPort) {
        text += ": " + WindowsErrorText(result.error);
    }
    return text;
}

}  // namespace kelvrane
