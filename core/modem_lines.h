// The modem's replies to "AT", read as the bytes they are: fed in pieces of
// any size as they come off the line, sorted into lines, and judged. Free of
// windows.h (the native build tests it).
//
//   ModemLines lines;
//   lines.Feed(piece, size);   // as often as bytes come
//   lines.End();               // at the bound
//   lines.verdict();           // NoAnswer, Ok or OnlyError
//
// The rules (docs/scripted-use.md, "Waiting for the modem"):
// - a line ends at CR, at LF or at both (CR LF); empty lines are skipped;
// - a line is an answer only when it is exactly "OK" or exactly "ERROR":
//   the echo "AT", banners and unsolicited lines ("RDY", "+CPIN: READY") are
//   not, nor is text that merely contains OK;
// - the first OK decides (ERROR then OK is Ok); bytes after it are not read;
// - a line counts only once its end has come: a last line still open at the
//   bound is no answer, whatever it holds (End() keeps it as other text);
// - the verdict, the counts and the texts never depend on how the bytes were
//   split into pieces, and memory stays bounded however long a line is.
#pragma once

#include <cstddef>
#include <string>

namespace kelvrane {

// The command the modem is asked with; a line of it is the modem's echo.
constexpr char kModemCommand[] = "AT";

enum class ModemVerdict {
    NoAnswer,   // no line OK and no line ERROR
    Ok,         // a line OK came
    OnlyError,  // no line OK, but at least one line ERROR
};

class ModemLines {
public:
    // Longest part of a line that is kept; longer lines are cut, never grown.
    static constexpr std::size_t kKeptChars = 40;

    // Takes the next bytes from the line.
    void Feed(const char* bytes, std::size_t size);
    void Feed(const std::string& bytes) { Feed(bytes.data(), bytes.size()); }
    // The bound has come: an open last line is kept as other text (if none
    // came before) and marked unfinished; it is never an answer. Bytes fed
    // after it are not read.
    void End();

    ModemVerdict verdict() const;
    unsigned errorAnswers() const { return errorAnswers_; }  // lines ERROR
    bool echoSeen() const { return echoSeen_; }              // a line AT: the echo
    // The first line that was none of those, cut to kKeptChars; empty if none.
    const std::string& otherText() const { return otherText_; }
    // otherText() is a last line that had no end when End() was called.
    bool otherTextUnfinished() const { return otherTextUnfinished_; }

private:
    void TakeLine();

    std::string line_;        // the open line, at most kKeptChars
    bool lineCut_ = false;    // the open line was longer than line_
    bool ok_ = false;
    bool ended_ = false;
    unsigned errorAnswers_ = 0;
    bool echoSeen_ = false;
    std::string otherText_;
    bool otherTextUnfinished_ = false;
};

}  // namespace kelvrane
