// /check's status line and exit code per outcome, as the Monitoring Plugins
// guidelines want them: the status word, one line, performance data
// label=value[UOM];[warn];[crit];[min] only when AT went out.
#include "check_verdict.h"

#include <gtest/gtest.h>

namespace kelvrane {
namespace {

CheckReport Report(CheckOutcome outcome, std::string text, bool timed = false, std::uint64_t us = 0) {
    CheckReport report;
    report.outcome = outcome;
    report.text = std::move(text);
    report.timed = timed;
    report.elapsedUs = us;
    return report;
}

TEST(CheckVerdictTest, EachOutcomeHasItsLineAndCode) {
    const struct {
        CheckReport report;
        const char* line;
        int code;
    } rows[] = {
        {Report(CheckOutcome::Ok, "answered AT in 0.042 s", true, 42000),
         "MODEM OK - COM5 answered AT in 0.042 s | time=0.042s;;;0", 0},
        {Report(CheckOutcome::NoAnswer, "did not answer AT within 2 s", true, 2000400),
         "MODEM CRITICAL - COM5 did not answer AT within 2 s | time=2.000s;;;0", 2},
        {Report(CheckOutcome::OnlyError, "answered AT only with ERROR within 2 s", true, 2001600),
         "MODEM CRITICAL - COM5 answered AT only with ERROR within 2 s | time=2.002s;;;0", 2},
        {Report(CheckOutcome::HeldInReset, "has GPIO 2 low: the modem is held in reset"),
         "MODEM CRITICAL - COM5 has GPIO 2 low: the modem is held in reset", 2},
        {Report(CheckOutcome::Absent, "is not there: File not found. (error 2)"),
         "MODEM CRITICAL - COM5 is not there: File not found. (error 2)", 2},
        {Report(CheckOutcome::InUse, "is in use by another program"),
         "MODEM UNKNOWN - COM5 is in use by another program", 3},
        {Report(CheckOutcome::Undecided, "could not be checked: a|b\r\nc"),
         "MODEM UNKNOWN - COM5 could not be checked: a/b  c", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(PluginLine("COM5", row.report), row.line);
        EXPECT_EQ(static_cast<int>(PluginCode(row.report.outcome)), row.code);
    }
    EXPECT_EQ(PluginBadArgumentsLine("/check needs a port name, e.g. /check COM5."),
              "MODEM UNKNOWN - /check needs a port name, e.g. /check COM5.");
}

TEST(CheckVerdictTest, SecondsHaveThreeDecimalsRounded) {
    const struct {
        std::uint64_t us;
        const char* text;
    } rows[] = {{0, "0.000"}, {499, "0.000"}, {500, "0.001"}, {42000, "0.042"},
                {999500, "1.000"}, {61234567, "61.235"}};
    for (const auto& row : rows) EXPECT_EQ(SecondsWithMillis(row.us), row.text) << row.us;
}

}  // namespace
}  // namespace kelvrane
