// The full path of this process's executable, read in one place for the
// framework (the application's name) and the command line (which part of the
// raw command line is the program).
#pragma once

#include <string>
#include <vector>

namespace kelvrane {

// GetModuleFileNameA of the executable, however long (past MAX_PATH, up to
// the longest path Windows has); empty when the system cannot say.
std::string ModulePath();

// GetModuleFileNameW of the executable, without a terminator: the path as it
// is, where ModulePath gives '?' for what the 8-bit code page cannot hold.
std::vector<wchar_t> ModulePathWide();

}  // namespace kelvrane
