// Register reads and writes that the USB UART's vendor driver accepts as
// device I/O-control requests on the open COM port, and the chip probe that
// decides which request form writes use. Free of window code: every operation
// returns its result and the caller decides what to show.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvrane {

// The request records travel byte for byte to the driver: packed and
// little-endian (the x86 targets' own order).
#pragma pack(push, 1)

// Block request: an 8-bit register number within a block.
struct UartRegRequest {
    std::uint8_t reg;     // low 8 bits of the register number
    std::uint8_t pad0;
    std::uint16_t value;  // meaningful for writes only
    std::uint8_t block;
    std::uint8_t pad1;
};

// Wide request: a 16-bit register number, no block.
struct UartWideRegRequest {
    std::uint16_t reg;
    std::uint16_t value;  // meaningful for writes only
};

#pragma pack(pop)

static_assert(sizeof(UartRegRequest) == 6, "the driver expects 6-byte block requests");
static_assert(offsetof(UartRegRequest, value) == 2 && offsetof(UartRegRequest, block) == 4,
              "block request field offsets");
static_assert(sizeof(UartWideRegRequest) == 4, "the driver expects 4-byte wide requests");
static_assert(offsetof(UartWideRegRequest, value) == 2, "wide request field offsets");

// Device type 0x22, buffered transfer, any access; function numbers 0x811,
// 0x812, 0x815 and 0x816.
constexpr DWORD kIoctlReadUartReg = 0x00222044;       // block request in, 2 bytes out
constexpr DWORD kIoctlWriteUartReg = 0x00222048;      // block request in, nothing out
constexpr DWORD kIoctlReadUartWideReg = 0x00222054;   // wide request in, 2 bytes out
constexpr DWORD kIoctlWriteUartWideReg = 0x00222058;  // wide request in, nothing out

// How long one request may take before it is cancelled.
constexpr DWORD kRegRequestTimeoutMs = 3000;
// How long a cancelled request may take to come back.
constexpr DWORD kRegCancelTimeoutMs = 2000;

enum class RegStatus {
    Ok,
    Refused,     // the driver failed the request (error holds why)
    TimedOut,    // not completed within the bound; cancelled
    ShortReply,  // a read answered with fewer than 2 bytes
    NoPort,      // INVALID_HANDLE_VALUE: no request was made
    NotSent,     // the request could not be prepared (no event object)
};

struct RegResult {
    RegStatus status = RegStatus::NoPort;
    DWORD error = ERROR_SUCCESS;  // Windows error of the failure, else 0
    std::uint16_t value = 0;      // the register read; 0 unless a read succeeded
    DWORD bytesReturned = 0;      // reply bytes the driver returned

    bool ok() const { return status == RegStatus::Ok; }
};

// True when a register access goes out as a block request: always when block
// writes are on (the chip probe found such a chip), and for every register
// number that fits the block request's 8 bits. Reads and writes choose alike,
// so a read of a register above 255 reads that register, not its low byte.
bool UsesBlockRequest(std::uint16_t reg, bool blockWrites);

// Writes one register; 6 or 4 bytes in, nothing out.
RegResult WriteUartRegister(HANDLE port, std::uint16_t reg, std::uint16_t value,
                            std::uint8_t block, bool blockWrites,
                            DWORD timeoutMs = kRegRequestTimeoutMs);

// Reads one register; a reply of fewer than 2 bytes is a failure.
RegResult ReadUartRegister(HANDLE port, std::uint16_t reg, std::uint8_t block,
                           bool blockWrites, DWORD timeoutMs = kRegRequestTimeoutMs);

// The chip probe reads this register; chips answering 3 in its low byte take
// every write as a block request.
constexpr std::uint16_t kChipProbeRegister = 16;
constexpr std::uint8_t kChipProbeBlock = 1;

// The block-writes flag for a probe reply (high byte ignored).
constexpr bool BlockWritesForProbeValue(std::uint16_t value) { return (value & 0xFF) == 3; }

// The block-writes flag for a probe read's result: a failed read clears it.
bool BlockWritesFromProbe(const RegResult& probeRead);

// Reads the probe register and returns the block-writes flag for it; *read
// (optional) receives the read's result.
bool ProbeBlockWrites(HANDLE port, RegResult* read = nullptr,
               DWORD timeoutMs = kRegRequestTimeoutMs);

// "ok", "refused by the driver", "timed out", "short reply", "no port",
// "not sent".
const char* RegStatusName(RegStatus status);

// One line describing a failed request, e.g. "Writing register 29 in block 0
// refused by the driver: Access denied. (error 5)"; empty for success.
std::string DescribeRegFailure(bool isWrite, std::uint16_t reg, std::uint8_t block,
                               const RegResult& result);

}  // namespace kelvrane
