// UTF-16 text in the 8-bit code page (CP_ACP), as the program's lines and its
// narrow calls take it; what the code page cannot hold becomes '?'.
#pragma once

#include <string>

namespace kelvrane {

std::string NarrowText(const wchar_t* text);

}  // namespace kelvrane
