// A file replaced whole, so that a reader (windows_exporter's textfile
// collector) never sees half of it: the text goes to FILE.tmp beside it,
// which then replaces FILE in one rename. The folder must exist.
#pragma once

#include <windows.h>

#include <string>

namespace kelvrane {

// False, with the Windows error in *error, when the file could not be
// written or renamed; the temporary file is deleted then.
bool ReplaceFileText(const std::string& path, const std::string& text, DWORD* error);

}  // namespace kelvrane
