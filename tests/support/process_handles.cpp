#include "process_handles.h"

#include <winternl.h>

#include <algorithm>
#include <vector>

namespace testing_support {

std::optional<std::size_t> CountProcessHandles(DWORD processId) {
    constexpr NTSTATUS kLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
    std::vector<unsigned char> buffer(64 * 1024);
    // The table grows while other processes open handles; a few larger
    // buffers are enough.
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        const NTSTATUS status = ::NtQuerySystemInformation(SystemHandleInformation, buffer.data(),
                                                           static_cast<ULONG>(buffer.size()), &needed);
        if (status == kLengthMismatch) {
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
            continue;
        }
        if (status < 0) return std::nullopt;
        const auto* table = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(buffer.data());
        std::size_t count = 0;
        for (ULONG i = 0; i < table->Count; ++i)
            if (table->Handle[i].OwnerPid == processId) ++count;
        return count;
    }
    return std::nullopt;
}

}  // namespace testing_support
