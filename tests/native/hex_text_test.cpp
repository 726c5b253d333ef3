#include "hex_text.h"

#include <gtest/gtest.h>

namespace kelvrane {
namespace {

struct HexCaseRow {
    unsigned long value;
    std::size_t minDigits;
    HexCase letterCase;
    const char* expected;
};

TEST(HexTextTest, WritesWhatPrintfWould) {
    const HexCaseRow rows[] = {
        {0x0, 0, HexCase::Upper, "0"},
        {0x0, 4, HexCase::Upper, "0000"},
        {0xAB, 4, HexCase::Upper, "00AB"},
        {0xab, 2, HexCase::Lower, "ab"},
        {0x12345, 2, HexCase::Upper, "12345"},
        {0xFFFFFFFFul, 8, HexCase::Lower, "ffffffff"},
    };
    for (const HexCaseRow& row : rows) {
        EXPECT_EQ(HexText(row.value, row.minDigits, row.letterCase), row.expected) << row.expected;
    }
}

}  // namespace
}  // namespace kelvrane
