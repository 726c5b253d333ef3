// The watch's Prometheus text: read back by a small reader written from the
// exposition format (not from the writer), for the values, the labels and
// each family's # HELP and # TYPE. promtool checks the files the real watch
// writes (tests/cli/watch_outlets_test.sh).
#include "metrics_text.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

namespace kelvrane {
namespace {

struct Exposition {
    std::map<std::string, std::string> types;      // family -> gauge/counter
    std::set<std::string> helped;                   // families with # HELP
    std::map<std::string, std::string> samples;     // "name{labels}" -> value
    std::string error;                              // the first line the reader refused
};

// One sample line: name, '{', the labels as written, '}', ' ', the value.
Exposition Read(const std::string& text) {
    Exposition read;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("# HELP ", 0) == 0) {
            read.helped.insert(line.substr(7, line.find(' ', 7) - 7));
        } else if (line.rfind("# TYPE ", 0) == 0) {
            const std::size_t space = line.find(' ', 7);
            read.types[line.substr(7, space - 7)] = line.substr(space + 1);
        } else {
            const std::size_t close = line.rfind("} ");
            const std::size_t open = line.find('{');
            if (open == std::string::npos || close == std::string::npos || close < open) {
                if (read.error.empty()) read.error = line;
                continue;
            }
            const std::string name = line.substr(0, open);
            if (read.types.count(name) == 0 && read.error.empty()) read.error = "no # TYPE before " + line;
            read.samples[line.substr(0, close + 1)] = line.substr(close + 2);
        }
    }
    return read;
}

TEST(MetricsTextTest, EachFigureReadsBackUnderItsFamily) {
    WatchMetrics metrics;
    metrics.port = "COM5";
    metrics.up = true;
    metrics.portPresent = true;
    metrics.pinHigh = false;
    metrics.checks = 1234;
    metrics.misses = 7;
    CountReset(&metrics, ResetOutcome::Back);
    CountReset(&metrics, ResetOutcome::Back);
    CountReset(&metrics, ResetOutcome::PinHeldLow);
    metrics.lastCheckDurationUs = 42000;
    metrics.lastCheckUnixMs = 1766000000123ull;
    metrics.backoffSeconds = 120;
    const std::string text = PrometheusText(metrics);
    const Exposition read = Read(text);
    ASSERT_EQ(read.error, "") << text;
    const std::string l = "{port=\"COM5\"}";
    const std::map<std::string, std::string> expected = {
        {"kelvrane_modem_up" + l, "1"},
        {"kelvrane_port_present" + l, "1"},
        {"kelvrane_reset_pin_high" + l, "0"},
        {"kelvrane_checks_total" + l, "1234"},
        {"kelvrane_misses_total" + l, "7"},
        {"kelvrane_resets_total{port=\"COM5\",outcome=\"answered\"}", "2"},
        {"kelvrane_resets_total{port=\"COM5\",outcome=\"no_answer\"}", "0"},
        {"kelvrane_resets_total{port=\"COM5\",outcome=\"failed\"}", "0"},
        {"kelvrane_resets_total{port=\"COM5\",outcome=\"pin_held_low\"}", "1"},
        {"kelvrane_last_check_duration_seconds" + l, "0.042"},
        {"kelvrane_last_check_timestamp_seconds" + l, "1766000000.123"},
        {"kelvrane_backoff_seconds" + l, "120"},
    };
    EXPECT_EQ(read.samples, expected) << text;
    for (const auto& [family, type] : read.types) {
        SCOPED_TRACE(family);
        EXPECT_EQ(read.helped.count(family), 1u);
        // Counters, and only they, end in _total.
        const bool total = family.size() > 6 && family.compare(family.size() - 6, 6, "_total") == 0;
        EXPECT_EQ(type, total ? "counter" : "gauge");
    }
    EXPECT_EQ(read.types.size(), 9u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(MetricsTextTest, DurationsAndTimesAreDecimalsWithoutTrailingZeros) {
    const struct {
        std::uint64_t durationUs;
        std::uint64_t unixMs;
        const char* duration;
        const char* time;
    } rows[] = {
        {0, 0, "0", "0"},
        {1, 1000, "0.000001", "1"},
        {1500000, 1766000000100ull, "1.5", "1766000000.1"},
        {2000000, 1766000000001ull, "2", "1766000000.001"},
    };
    for (const auto& row : rows) {
        WatchMetrics metrics;
        metrics.port = "COM5";
        metrics.lastCheckDurationUs = row.durationUs;
        metrics.lastCheckUnixMs = row.unixMs;
        const Exposition read = Read(PrometheusText(metrics));
        EXPECT_EQ(read.samples.at("kelvrane_last_check_duration_seconds{port=\"COM5\"}"), row.duration);
        EXPECT_EQ(read.samples.at("kelvrane_last_check_timestamp_seconds{port=\"COM5\"}"), row.time);
    }
}

TEST(MetricsTextTest, ASerialNumberIsALabelAndLabelValuesAreEscaped) {
    WatchMetrics metrics;
    metrics.port = "COM7";
    metrics.serial = "A1B2C3";
    EXPECT_EQ(Read(PrometheusText(metrics)).samples.count("kelvrane_modem_up{port=\"COM7\",serial=\"A1B2C3\"}"), 1u);
    metrics.port = "";  // not found yet
    EXPECT_EQ(Read(PrometheusText(metrics)).samples.count("kelvrane_modem_up{port=\"\",serial=\"A1B2C3\"}"), 1u);
    EXPECT_EQ(PrometheusLabelValue("a\\b\"c\nd"), "a\\\\b\\\"c\\nd");
    EXPECT_EQ(PrometheusLabelValue("COM5"), "COM5");
}

}  // namespace
}  // namespace kelvrane
