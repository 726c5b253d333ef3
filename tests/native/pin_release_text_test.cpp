// The one sentence the command line and the watch say about GPIO 2 after
// making sure of its release: the level first, then the writes that led to it
// (left out only when it read high at once), the last failure only while the
// pin is not released, "more" only after an earlier release.
#include "pin_release_text.h"

#include <gtest/gtest.h>

namespace kelvrane {
namespace {

PinReleaseReport Report(bool known, bool high, unsigned writes, std::string failure = "") {
    PinReleaseReport report;
    report.known = known;
    report.high = high;
    report.releaseWrites = writes;
    report.failure = std::move(failure);
    return report;
}

const char kWriteFailed[] = "Writing register 29 in block 0 refused by the driver: Access denied. (error 5)";
const char kReadFailed[] = "Reading register 31 in block 0 timed out: The wait operation timed out. (error 258)";

TEST(PinReleaseTextTest, SaysTheLevelTheWritesAndTheLastFailure) {
    const struct {
        PinReleaseReport report;
        PinNamed pin;
        EarlierRelease earlier;
        const char* text;
    } rows[] = {
        {Report(true, true, 0), PinNamed::Gpio2, EarlierRelease::Written, "GPIO 2 reads high"},
        {Report(true, true, 0), PinNamed::It, EarlierRelease::Written, "it reads high"},
        {Report(true, true, 2), PinNamed::Gpio2, EarlierRelease::Written,
         "GPIO 2 reads high after 2 more release writes"},
        {Report(true, true, 1), PinNamed::It, EarlierRelease::Written, "it reads high after 1 more release writes"},
        // A write that failed before one that worked: released is the news.
        {Report(true, true, 2, kWriteFailed), PinNamed::Gpio2, EarlierRelease::Written,
         "GPIO 2 reads high after 2 more release writes"},
        {Report(true, false, 3, kWriteFailed), PinNamed::Gpio2, EarlierRelease::Written,
         "GPIO 2 still reads low after 3 more release writes (Writing register 29 in block 0 refused by the "
         "driver: Access denied. (error 5))"},
        // Low with no write made (no budget left): still said with its count.
        {Report(true, false, 0), PinNamed::Gpio2, EarlierRelease::Written,
         "GPIO 2 still reads low after 0 more release writes"},
        {Report(false, false, 1, kReadFailed), PinNamed::Gpio2, EarlierRelease::Written,
         "GPIO 2 could not be read back after 1 more release writes (Reading register 31 in block 0 timed out: "
         "The wait operation timed out. (error 258))"},
        // high without an answer is no release.
        {Report(false, true, 3), PinNamed::It, EarlierRelease::Written,
         "it could not be read back after 3 more release writes"},
        // A pin found held low: these were the first release writes.
        {Report(true, false, 4, kWriteFailed), PinNamed::Gpio2, EarlierRelease::None,
         "GPIO 2 still reads low after 4 release writes (Writing register 29 in block 0 refused by the "
         "driver: Access denied. (error 5))"},
        {Report(true, true, 1), PinNamed::Gpio2, EarlierRelease::None, "GPIO 2 reads high after 1 release writes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(PinReleaseText(row.report, row.pin, row.earlier), row.text);
    }
}

TEST(PinReleaseTextTest, TheLevelAloneNamesThePinAsAsked) {
    EXPECT_EQ(PinLevelText(Report(true, true, 2)), "GPIO 2 reads high");
    EXPECT_EQ(PinLevelText(Report(true, false, 2, kWriteFailed)), "GPIO 2 still reads low");
    EXPECT_EQ(PinLevelText(Report(false, false, 0), PinNamed::It), "it could not be read back");
}

}  // namespace
}  // namespace kelvrane
