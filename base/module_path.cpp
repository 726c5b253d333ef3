#include "module_path.h"

#include <windows.h>

#include <algorithm>

namespace kelvrane {

namespace {

// Windows paths have at most 32,767 UTF-16 units; in the 8-bit code page each
// may take two bytes.
constexpr DWORD kLongestPathUnits = 32767;
constexpr DWORD kLongestPathBytes = 2 * kLongestPathUnits;

}  // namespace

std::string ModulePath() {
    // The call says that the buffer was too small by filling all of it.
    for (DWORD size = MAX_PATH + 1;; size = std::min(size * 2, kLongestPathBytes + 1)) {
        std::string path(size, '\0');
        const DWORD length = GetModuleFileNameA(nullptr, &path[0], size);
        if (length == 0) return std::string();
        if (length < size) {
            path.resize(length);
            return path;
        }
        if (size > kLongestPathBytes) return std::string();
    }
}

std::vector<wchar_t> ModulePathWide() {
    for (DWORD size = MAX_PATH + 1;; size = std::min(size * 2, kLongestPathUnits + 1)) {
        std::vector<wchar_t> path(size);
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
        if (length == 0) return std::vector<wchar_t>();
        if (length < size) {
            path.resize(length);
            return path;
        }
        if (size > kLongestPathUnits) return std::vector<wchar_t>();
    }
}

}  // namespace kelvrane
