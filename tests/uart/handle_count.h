// Counts the handles this process holds, for tests that check nothing leaks.
// GetProcessHandleCount always answers 0 under Wine 8, so the count comes from
// the system's handle table, filtered by process id.
#pragma once

#include <cstddef>
#include <optional>

namespace testsupport {

// The number of handles this process holds now; nullopt when the system's
// handle table cannot be read.
std::optional<std::size_t> CountOwnHandles();

}  // namespace testsupport
