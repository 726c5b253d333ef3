// What the runtime stand-ins share: writing a report on standard error, and
// a number's decimal digits without the C library's formatted printing.
#pragma once

#include <cstddef>
#include <cstdio>

namespace kelvrane_runtime {

inline void WriteError(const char* text) {
    std::fputs(text, stderr);
}

// The digits of `value`, written backwards from the end of `buffer`; returns
// where they start.
template <std::size_t N>
const char* DecimalText(std::size_t value, char (&buffer)[N]) {
    static_assert(N >= 21, "room for the largest 64-bit number and its terminator");
    char* first = buffer + N - 1;
    *first = '\0';
    do {
        *--first = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return first;
}

}  // namespace kelvrane_runtime
