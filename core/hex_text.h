// Numbers in hexadecimal for the program's messages. Written out by hand
// rather than with snprintf: in C++ MinGW routes snprintf to its own C99
// printf, and that would bring its floating-point formatter (some 30 KB) into
// a program that prints no fractions.
#pragma once

#include <cstddef>
#include <string>

namespace kelvrane {

enum class HexCase { Lower, Upper };

// `value` in hexadecimal without a prefix, padded with zeros to at least
// `minDigits` digits: the text printf gives for "%0*lx" (or "%0*lX").
std::string HexText(unsigned long value, std::size_t minDigits, HexCase letterCase);

}  // namespace kelvrane
