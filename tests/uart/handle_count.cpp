#include "handle_count.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <vector>

namespace testsupport {

namespace {
constexpr NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
// The table grows between calls while other processes open handles; a few
// retries with a larger buffer are enough.
constexpr int kMaxAttempts = 8;
}  // namespace

std::optional<std::size_t> CountOwnHandles() {
    std::vector<unsigned char> buffer(64 * 1024);
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        ULONG needed = 0;
        const NTSTATUS status = NtQuerySystemInformation(
            SystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == kStatusInfoLengthMismatch) {
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
            continue;
        }
        if (status < 0) {
            return std::nullopt;
        }
        const auto* table = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(buffer.data());
        const ULONG self = GetCurrentProcessId();
        std::size_t count = 0;
        for (ULONG i = 0; i < table->Count; ++i) {
            if (table->Handle[i].OwnerPid == self) {
                ++count;
            }
        }
        return count;
    }
    return std::nullopt;
}

}  // namespace testsupport
