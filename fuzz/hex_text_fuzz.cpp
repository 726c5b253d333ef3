// The hexadecimal text of the messages (core/hex_text) against the C
// library's printf, for any value, width and case taken from the input.
#include "fuzz_check.h"
#include "hex_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + sizeof(unsigned long)) return 0;
    const bool upper = (data[0] & 0x80) != 0;
    const std::size_t minDigits = data[0] & 0x3F;
    unsigned long value = 0;
    std::memcpy(&value, data + 1, sizeof value);

    const std::string text =
        kelvrane::HexText(value, minDigits, upper ? kelvrane::HexCase::Upper : kelvrane::HexCase::Lower);
    char expected[128];
    std::snprintf(expected, sizeof expected, upper ? "%0*lX" : "%0*lx", static_cast<int>(minDigits), value);
    FUZZ_CHECK(text == expected, "HexText differs from printf");
    return 0;
}
