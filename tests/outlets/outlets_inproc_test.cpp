// The watch run in this process with the Event Log's sink replaced, so that
// the arguments of each report (ID, type, string) are seen as the watch hands
// them to ReportEventW (Wine only traces the strings and types), against the
// simulated bridge; and a metrics file that cannot be replaced for a while.
#include "watch_loop.h"

#include "sim_client.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace kelvrane {
namespace {

class OutletsInProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(client_.Open(&error)) << error;
    }

    // Runs the watch with `drive` called after each check (false ends it;
    // ended anyway after 300 checks); the sink fills *records as it goes.
    void Run(WatchRun run, const std::function<bool(std::uint64_t)>& drive, std::vector<EventLogRecord>* records) {
        run.outlets.eventLog = true;
        run.outlets.eventSink = [records](const EventLogRecord& record) { records->push_back(record); };
        run.afterCheck = [&drive](std::uint64_t checks) { return checks < 300 && drive(checks); };
        LineOutput output;
        output.out = [this](const std::string& line) { lines_.push_back(line); };
        output.err = [this](const std::string& line) { lines_.push_back(line); };
        EXPECT_EQ(RunWatch(run, output), WatchEnd::Ended);
    }

    static bool Has(const std::vector<EventLogRecord>& records, std::uint32_t id) {
        for (const EventLogRecord& record : records) {
            if (record.id == id) return true;
        }
        return false;
    }

    bool Logged(const std::string& text) const {
        for (const std::string& line : lines_) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    sim::Client client_;
    std::vector<std::string> lines_;
};

TEST_F(OutletsInProcessTest, EachEventThatMattersGoesOutWithItsIdTypeAndLine) {
    sim::PortConfig config;
    config.modem = sim::ModemMode::Hang;
    config.hangAfter = 2;
    config.bootMs = 300;
    sim::ScopedPort port(client_, "COM85", config);
    ASSERT_TRUE(port.ok()) << port.error();
    WatchRun run;
    run.settings.port = "COM85";
    run.settings.everyMs = 300;
    run.settings.misses = 2;
    run.settings.waitReadySeconds = 10;
    run.settings.timeoutSeconds = 1;
    std::vector<EventLogRecord> records;
    int phase = 0;
    // Back after the reset: pull the bridge out; gone: plug it in; back: end.
    const auto drive = [&](std::uint64_t) {
        sim::PortConfig next = config;
        next.modem = sim::ModemMode::Normal;
        if (phase == 0 && Has(records, 1005)) {
            next.mode = sim::Mode::Vanish;
            EXPECT_TRUE(client_.SetPortConfig("COM85", next, nullptr));
            phase = 1;
        } else if (phase == 1 && Has(records, 1010)) {
            EXPECT_TRUE(client_.SetPortConfig("COM85", next, nullptr));
            phase = 2;
        }
        return !(phase == 2 && Has(records, 1012));
    };
    Run(run, drive, &records);

    const struct {
        std::uint32_t id;
        EventLogType type;
        const char* begins;
    } expected[] = {
        {1000, EventLogType::Information, "COM85, a check every 300 ms"},
        {1002, EventLogType::Warning, "2 of 2: COM85 did not answer AT"},
        {1003, EventLogType::Information, "COM85: reset made"},
        {1005, EventLogType::Information, "COM85 answered AT"},
        {1010, EventLogType::Warning, "COM85 is not there"},
        {1012, EventLogType::Information, "COM85 is there again"},
        {1001, EventLogType::Information, "watching COM85 ended: the run's bound of checks was reached"},
    };
    ASSERT_EQ(records.size(), std::size(expected)) << "the first miss, the answers during the wait and "
                                                      "the checks are not reported";
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].text);
        EXPECT_EQ(records[i].id, expected[i].id);
        EXPECT_EQ(records[i].type, expected[i].type);
        EXPECT_EQ(records[i].text.rfind(expected[i].begins, 0), 0u);
        EXPECT_TRUE(Logged(": " + records[i].text)) << "the string is the log's own line";
    }
}

TEST_F(OutletsInProcessTest, AMetricsFileThatCannotBeReplacedIsAnErrorOnceAndTheWatchGoesOn) {
    sim::PortConfig config;
    config.bootMs = 0;
    sim::ScopedPort port(client_, "COM84", config);
    ASSERT_TRUE(port.ok()) << port.error();
    char folder[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(sizeof folder, folder), 0u);
    const std::string metrics = std::string(folder) + "kelvrane_outlets_test.prom";
    DeleteFileA(metrics.c_str());
    WatchRun run;
    run.settings.port = "COM84";
    run.settings.everyMs = 100;
    run.outlets.metricsFile = metrics;
    HANDLE holder = INVALID_HANDLE_VALUE;
    // Held open without delete sharing from check 2 to check 5: the rename
    // over it fails meanwhile.
    const auto drive = [&](std::uint64_t checks) {
        if (checks == 2)
            holder = CreateFileA(metrics.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (checks == 5 && holder != INVALID_HANDLE_VALUE) {
            CloseHandle(holder);
            holder = INVALID_HANDLE_VALUE;
        }
        return checks < 8;
    };
    std::vector<EventLogRecord> records;
    Run(run, drive, &records);
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    std::vector<EventLogRecord> trouble;
    for (const EventLogRecord& record : records) {
        if (record.id == 1014) trouble.push_back(record);
    }
    ASSERT_EQ(trouble.size(), 1u) << "said once while it lasted";
    EXPECT_EQ(trouble[0].type, EventLogType::Error);
    EXPECT_EQ(trouble[0].text.rfind("cannot write the metrics file " , 0), 0u) << trouble[0].text;
    EXPECT_TRUE(Logged("log: the metrics file " + metrics + " is written again"));
    EXPECT_EQ(records.back().id, 1001u) << "the watch went on to its bound";
    EXPECT_NE(GetFileAttributesA(metrics.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((metrics + ".tmp").c_str()), INVALID_FILE_ATTRIBUTES) << "a temporary file was left";
    DeleteFileA(metrics.c_str());
}

}  // namespace
}  // namespace kelvrane
