// Counts a process's open handles. GetProcessHandleCount is a stub in Wine,
// so the system's handle table is read and filtered by process id.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>

namespace testing_support {

std::optional<std::size_t> CountProcessHandles(DWORD processId);

}  // namespace testing_support
