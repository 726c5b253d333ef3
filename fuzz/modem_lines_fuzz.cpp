// The parser of the modem's replies (core/modem_lines) on any bytes. The
// input's first byte says how many piece sizes follow (0 to 7), then those
// sizes, then the bytes from the line. Properties: fed whole, in the pieces
// the input chooses and a byte at a time, the verdict, counts and texts are
// the same, and they are what the documented rules give (a model of them
// below, written from the rules, not from the parser); bytes after End() are
// not read; what it keeps stays within kKeptChars however long the input.
#include "fuzz_check.h"
#include "modem_lines.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Bytes handed out by operator new while counting is on.
bool countingAllocations = false;
std::size_t allocatedBytes = 0;

}  // namespace

// Every plain form is replaced, so that what one form hands out another frees.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (countingAllocations) allocatedBytes += size;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size) {
    if (void* block = operator new(size, std::nothrow)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

using kelvrane::ModemLines;
using kelvrane::ModemVerdict;

struct Seen {
    ModemVerdict verdict = ModemVerdict::NoAnswer;
    unsigned errors = 0;
    bool echo = false;
    std::string other;
    bool otherUnfinished = false;

    bool operator==(const Seen& b) const {
        return verdict == b.verdict && errors == b.errors && echo == b.echo && other == b.other &&
               otherUnfinished == b.otherUnfinished;
    }
};

Seen Judge(const ModemLines& lines) {
    return {lines.verdict(), lines.errorAnswers(), lines.echoSeen(), lines.otherText(),
            lines.otherTextUnfinished()};
}

// The rules of docs/scripted-use.md ("Waiting for the modem") on the whole
// stream at once.
Seen Model(const std::string& bytes) {
    Seen seen;
    std::string line;
    for (char c : bytes) {
        if (c != '\r' && c != '\n') {
            line.push_back(c);
            continue;
        }
        if (line == "OK") {
            seen.verdict = ModemVerdict::Ok;
            return seen;
        }
        if (line == "ERROR") {
            ++seen.errors;
            seen.verdict = ModemVerdict::OnlyError;
        } else if (line == kelvrane::kModemCommand) {
            seen.echo = true;
        } else if (!line.empty() && seen.other.empty()) {
            seen.other = line.substr(0, ModemLines::kKeptChars);
        }
        line.clear();
    }
    if (!line.empty() && seen.other.empty()) {
        seen.other = line.substr(0, ModemLines::kKeptChars);
        seen.otherUnfinished = true;
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t sizeCount = std::min<std::size_t>(data[0] % 8, size - 1);
    const std::vector<std::size_t> pieceSizes(data + 1, data + 1 + sizeCount);
    const std::string bytes(reinterpret_cast<const char*>(data + 1 + sizeCount), size - 1 - sizeCount);

    ModemLines whole;
    whole.Feed(bytes);
    whole.End();
    const Seen expected = Judge(whole);
    FUZZ_CHECK(expected == Model(bytes), "the verdict is not what the rules give");
    FUZZ_CHECK(expected.other.size() <= ModemLines::kKeptChars, "a kept line is longer than kKeptChars");

    // The pieces: the sizes taken in turn (a size 0 is an empty piece).
    ModemLines pieces;
    allocatedBytes = 0;
    countingAllocations = true;
    std::size_t at = 0;
    for (std::size_t turn = 0; at < bytes.size(); ++turn) {
        const std::size_t wanted = pieceSizes.empty() ? bytes.size() : pieceSizes[turn % pieceSizes.size()];
        const std::size_t piece = std::min(wanted, bytes.size() - at);
        pieces.Feed(bytes.data() + at, piece);
        at += piece;
        if (turn > bytes.size() + pieceSizes.size()) break;  // only empty pieces left: give the rest
    }
    pieces.Feed(bytes.data() + at, bytes.size() - at);
    pieces.End();
    countingAllocations = false;
    FUZZ_CHECK(allocatedBytes <= 4 * ModemLines::kKeptChars, "memory grew with the bytes");
    FUZZ_CHECK(Judge(pieces) == expected, "pieces of other sizes changed the verdict");

    ModemLines byteByByte;
    for (char c : bytes) byteByByte.Feed(&c, 1);
    byteByByte.End();
    FUZZ_CHECK(Judge(byteByByte) == expected, "a byte at a time changed the verdict");

    // After the bound nothing more is read, whatever comes.
    pieces.Feed(bytes);
    pieces.Feed("\r\nOK\r\n");
    pieces.End();
    FUZZ_CHECK(Judge(pieces) == expected, "bytes after End() changed the verdict");
    return 0;
}
