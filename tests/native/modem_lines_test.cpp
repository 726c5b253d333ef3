// The modem's replies parsed as bytes: a table of byte streams, each fed
// whole, in three pieces split at every pair of positions and a byte at a
// time, all of which must give the same verdict, counts and texts; and a
// stream with no line end, whose memory must not grow with it.
#include "modem_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// Bytes handed out by operator new while counting is on (this program only).
bool countingAllocations = false;
std::size_t allocatedBytes = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (countingAllocations) allocatedBytes += size;
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace kelvrane {
namespace {

struct StreamRow {
    const char* what;
    std::string bytes;
    ModemVerdict verdict;
    unsigned errors;
    bool echo;
    std::string other;
    bool otherUnfinished;
};

struct Seen {
    ModemVerdict verdict;
    unsigned errors;
    bool echo;
    std::string other;
    bool otherUnfinished;
};

bool operator==(const Seen& a, const Seen& b) {
    return a.verdict == b.verdict && a.errors == b.errors && a.echo == b.echo && a.other == b.other &&
           a.otherUnfinished == b.otherUnfinished;
}

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "verdict " << static_cast<int>(seen.verdict) << ", " << seen.errors << " ERROR, echo "
               << seen.echo << ", other \"" << seen.other << "\"" << (seen.otherUnfinished ? " unfinished" : "");
}

Seen Judge(const ModemLines& lines) {
    return {lines.verdict(), lines.errorAnswers(), lines.echoSeen(), lines.otherText(),
            lines.otherTextUnfinished()};
}

// Feeds bytes cut at the two positions, then ends.
Seen FeedInThree(const std::string& bytes, std::size_t first, std::size_t second) {
    ModemLines lines;
    lines.Feed(bytes.substr(0, first));
    lines.Feed(bytes.data() + first, second - first);
    lines.Feed(bytes.substr(second));
    lines.End();
    return Judge(lines);
}

TEST(ModemLinesTest, TheVerdictOfAByteStreamDoesNotDependOnItsPieces) {
    const std::string longLine(300, 'x');
    const StreamRow rows[] = {
        {"nothing", "", ModemVerdict::NoAnswer, 0, false, "", false},
        {"echo, then OK in CR LF", "AT\r\r\nOK\r\n", ModemVerdict::Ok, 0, true, "", false},
        {"OK ended by a lone CR", "AT\rOK\r", ModemVerdict::Ok, 0, true, "", false},
        {"OK ended by a lone LF", "AT\nOK\n", ModemVerdict::Ok, 0, true, "", false},
        {"OK ended by LF CR", "\n\rOK\n\r", ModemVerdict::Ok, 0, false, "", false},
        {"only the echo", "AT\r", ModemVerdict::NoAnswer, 0, true, "", false},
        {"a boot banner and unsolicited lines",
         "\r\nRDY\r\n\r\n+CPIN: READY\r\n\r\nCall Ready\r\n\r\nSMS Ready\r\n", ModemVerdict::NoAnswer, 0, false,
         "RDY", false},
        {"a banner, then the answer", "\r\nRDY\r\n\r\n+CPIN: READY\r\nAT\r\r\nOK\r\n", ModemVerdict::Ok, 0, true,
         "RDY", false},
        {"lines that contain OK but are not OK",
         "BOOT OK\r\nOKAY\r\n OK\r\nOK \r\nok\r\n+CME: OK\r\nOK OK\r\nO K\r\n\"OK\"\r\nOK\t\r\n",
         ModemVerdict::NoAnswer, 0, false, "BOOT OK", false},
        {"lines that contain ERROR but are not ERROR", "+CME ERROR: 10\r\nERRORS\r\n ERROR\r\n",
         ModemVerdict::NoAnswer, 0, false, "+CME ERROR: 10", false},
        {"OK with a byte before it on its line", std::string("\0OK\r\n", 5), ModemVerdict::NoAnswer, 0, false,
         std::string("\0OK", 3), false},
        {"ERROR", "AT\r\r\nERROR\r\n", ModemVerdict::OnlyError, 1, true, "", false},
        {"ERROR then OK ends on OK", "\r\nERROR\r\n\r\nERROR\r\nAT\r\r\nOK\r\n", ModemVerdict::Ok, 2, true, "",
         false},
        {"bytes after the OK are not read", "\r\nOK\r\n\r\nERROR\r\nlater\r\n", ModemVerdict::Ok, 0, false, "",
         false},
        {"a partial OK at the bound is no answer", "AT\r\r\nOK", ModemVerdict::NoAnswer, 0, true, "OK", true},
        {"a partial ERROR at the bound is no answer either", "AT\r\r\nERROR", ModemVerdict::NoAnswer, 0, true,
         "ERROR", true},
        {"ERROR, then a partial OK at the bound", "\r\nERROR\r\n\r\nOK", ModemVerdict::OnlyError, 1, false, "OK",
         true},
        {"a partial line after other text keeps the first", "RDY\r\nOK", ModemVerdict::NoAnswer, 0, false, "RDY",
         false},
        {"a line longer than is kept, cut, then OK", longLine + "\r\nOK\r\n", ModemVerdict::Ok, 0, false,
         longLine.substr(0, ModemLines::kKeptChars), false},
        {"a long line that ends in OK is not OK", longLine + "OK\r\n", ModemVerdict::NoAnswer, 0, false,
         longLine.substr(0, ModemLines::kKeptChars), false},
        {"no line end at all", "OKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOK", ModemVerdict::NoAnswer, 0,
         false, "OKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOKOK", true},
    };
    for (const StreamRow& row : rows) {
        SCOPED_TRACE(row.what);
        const Seen expected{row.verdict, row.errors, row.echo, row.other, row.otherUnfinished};
        const std::size_t size = row.bytes.size();
        for (std::size_t first = 0; first <= size; ++first) {
            for (std::size_t second = first; second <= size; ++second) {
                const Seen seen = FeedInThree(row.bytes, first, second);
                ASSERT_EQ(seen, expected) << "split at " << first << " and " << second;
            }
        }
        ModemLines byteByByte;
        for (char c : row.bytes) byteByByte.Feed(&c, 1);
        byteByByte.End();
        EXPECT_EQ(Judge(byteByByte), expected) << "a byte at a time";
    }
}

TEST(ModemLinesTest, WithoutEndItJudgesOnlyEndedLines) {
    ModemLines lines;
    lines.Feed("\r\nERROR\r\n\r\nOK");
    EXPECT_EQ(lines.verdict(), ModemVerdict::OnlyError) << "the open OK line does not count yet";
    EXPECT_EQ(lines.otherText(), "");
    lines.Feed("\r\n");
    EXPECT_EQ(lines.verdict(), ModemVerdict::Ok);
    lines.End();
    EXPECT_EQ(lines.verdict(), ModemVerdict::Ok);

    ModemLines ended;
    ended.Feed("AT\r");
    ended.End();
    ended.Feed("\r\nOK\r\n");
    EXPECT_EQ(ended.verdict(), ModemVerdict::NoAnswer) << "bytes after the bound are not read";
}

TEST(ModemLinesTest, AStreamWithNoLineEndTakesNoMoreMemoryAsItGoes) {
    const std::string piece(4096, 'O');
    ModemLines lines;
    allocatedBytes = 0;
    countingAllocations = true;
    for (int i = 0; i < 1024; ++i) lines.Feed(piece);  // 4 MiB
    lines.End();
    countingAllocations = false;
    EXPECT_LE(allocatedBytes, 4 * ModemLines::kKeptChars) << "bytes allocated while 4 MiB came in";
    EXPECT_EQ(lines.otherText(), std::string(ModemLines::kKeptChars, 'O'));
    EXPECT_TRUE(lines.otherTextUnfinished());
}

}  // namespace
}  // namespace kelvrane
