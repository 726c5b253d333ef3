// The watch's log file when things go wrong around it, with the real watch
// loop in-process against the simulated port (each check undecided, so each
// writes a line): its folder removed while watching, a folder that cannot be
// made for a while (lines kept, the oldest dropped and counted, said once),
// and a file another program holds open so that it cannot be renamed.
#include "sim_port_fixture.h"

#include "watch_log.h"
#include "watch_loop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

class WatchLogTest : public testsupport::SimPortTest {
protected:
    WatchLogTest() : SimPortTest("COM76") {}

    void SetUp() override {
        SimPortTest::SetUp();
        // Every register request refused: each check is undecided and logged.
        Configure(sim::Mode::Refuse);
        char temp[MAX_PATH] = {};
        ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
        root_ = std::string(temp) + "kelvrane-watch-log-" + std::to_string(GetCurrentProcessId());
        RemoveAll();
        ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
    }
    void TearDown() override {
        RemoveAll();
        SimPortTest::TearDown();
    }

    // The watch of COM76 at the fastest beat until `lastCheck`, with
    // `afterCheck` called after each check; its output and error lines kept.
    void Watch(const std::string& file, std::uint64_t lastCheck,
               const std::function<void(std::uint64_t)>& afterCheck) {
        kelvrane::WatchRun run;
        run.settings.port = PortName();
        run.settings.everyMs = 1;
        run.settings.timeoutSeconds = 1;
        run.logFile = file;
        run.afterCheck = [&](std::uint64_t checks) {
            afterCheck(checks);
            return checks < lastCheck;
        };
        kelvrane::LineOutput output;
        output.out = [this](const std::string& line) { out_.push_back(line); };
        output.err = [this](const std::string& line) { err_.push_back(line); };
        EXPECT_EQ(kelvrane::RunWatch(run, output), kelvrane::WatchEnd::Ended);
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    }
    std::size_t ErrLines(const std::string& start) const {
        std::size_t count = 0;
        for (const std::string& line : err_) count += line.rfind(start, 0) == 0 ? 1u : 0u;
        return count;
    }
    std::string Err() const {
        std::string text;
        for (const std::string& line : err_) text += line + "\n";
        return text;
    }

    std::string root_;
    std::vector<std::string> out_, err_;

private:
    void RemoveAll() {
        // At most two levels below root_: the tests make no deeper ones.
        const std::string logs = root_ + "\\logs";
        for (const char* name : {"\\watch.log", "\\watch.log.1"}) DeleteFileA((logs + name).c_str());
        DeleteFileA(logs.c_str());
        RemoveDirectoryA(logs.c_str());
        for (const char* name : {"\\watch.log", "\\watch.log.1"}) DeleteFileA((root_ + name).c_str());
        RemoveDirectoryA(root_.c_str());
    }
};

// Removed while watching, the folder is made again for the next line, with
// nothing said. Then a file where the folder should be: the lines are kept
// (at most kWatchLogPendingLines, the oldest dropped) and written when the
// folder can be made again, the file saying how many were lost; standard
// error says it once when it begins and once when it ends.
TEST_F(WatchLogTest, TheLogOutlivesItsFolderGoingAwayAndKeepsWhatItCouldNotWrite) {
    const std::string logs = root_ + "\\logs";
    const std::string file = logs + "\\watch.log";
    const std::uint64_t outage = kelvrane::kWatchLogPendingLines + 6;  // lines that cannot be written
    const std::uint64_t lastCheck = outage + 5;
    bool remade = false;
    Watch(file, lastCheck, [&](std::uint64_t checks) {
        if (checks == 1) {
            DeleteFileA(file.c_str());
            RemoveDirectoryA(logs.c_str());
        } else if (checks == 2) {
            remade = Count(Read(file), "undecided: ") == 1;
            // A file in the folder's place: the folder cannot be made.
            DeleteFileA(file.c_str());
            RemoveDirectoryA(logs.c_str());
            std::ofstream(logs) << "in the way";
        } else if (checks == 2 + outage) {
            DeleteFileA(logs.c_str());
        }
    });
    EXPECT_TRUE(remade) << "the removed folder was not made again for the next line";
    EXPECT_EQ(ErrLines("Cannot write the log " + file + ": "), 1u) << Err();
    EXPECT_EQ(ErrLines("The log " + file + " is written again."), 1u) << Err();
    EXPECT_EQ(err_.size(), 2u) << Err();

    // Checks 3 to 2 + outage could not be written; the one after found the
    // folder made again and wrote the kept lines before its own.
    const std::string text = Read(file);
    const std::size_t kept = kelvrane::kWatchLogPendingLines;
    const std::uint64_t lost = outage + 1 - kept;
    const std::regex note("log: this file could not be written for a while \\([^\r\n]*\\): the first " +
                          std::to_string(lost) + " lines of that time were lost, the next " +
                          std::to_string(kept) + " lines follow with their own times\r\n");
    EXPECT_TRUE(std::regex_search(text, note)) << text;
    EXPECT_EQ(Count(text, " log: "), 1u) << text;
    // Every check's line is in the file or counted as lost, never twice.
    EXPECT_EQ(Count(text, " undecided: ") + lost, lastCheck - 2) << text;
    EXPECT_NE(text.find(" stopped: "), std::string::npos) << text;
    std::ifstream lines(file, std::ios::binary);
    const std::regex stamp("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2} [a-z]+: .*\r$");
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, stamp)) << line;
}

// A viewer holds the log open (read and write shared, delete not): it cannot
// be renamed, so it is copied to FILE.1 and emptied, said once in the log.
TEST_F(WatchLogTest, ALogHeldOpenByAnotherProgramIsRotatedByCopying) {
    const std::string file = root_ + "\\watch.log";
    const std::string old = file + ".1";
    { std::ofstream(file, std::ios::binary) << std::string(kelvrane::kWatchLogRotateBytes - 10, 'x'); }
    const HANDLE viewer = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    ASSERT_FALSE(MoveFileExA(file.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING)) << "the viewer does not hold it";
    std::string afterFirst;
    Watch(file, 4, [&](std::uint64_t checks) {
        if (checks != 2) return;
        afterFirst = Read(old);
        // The file fills up again: the next line rotates it again.
        std::ofstream(file, std::ios::binary | std::ios::app) << std::string(kelvrane::kWatchLogRotateBytes, 'y');
    });
    CloseHandle(viewer);
    EXPECT_EQ(afterFirst.rfind(std::string(kelvrane::kWatchLogRotateBytes - 10, 'x'), 0), 0u)
        << "the full log was not copied to the old file";
    const std::string text = Read(file);
    const std::string copied = Read(old);
    EXPECT_LT(text.size(), 4096u) << "the log was not emptied";
    EXPECT_NE(copied.find(std::string(kelvrane::kWatchLogRotateBytes, 'y')), std::string::npos)
        << "the second rotation did not copy";
    EXPECT_NE(text.find(" stopped: "), std::string::npos) << text;
    // Said once, at the first rotation, first in the emptied file.
    const std::string said = "log: the log could not be renamed to " + old + " at 1 MB (";
    EXPECT_EQ(Count(copied, said) + Count(text, said), 1u) << copied.substr(0, 400);
    std::size_t saidOnOutput = 0;
    for (const std::string& line : out_) saidOnOutput += line.find(said) != std::string::npos ? 1u : 0u;
    EXPECT_EQ(saidOnOutput, 1u);
    EXPECT_TRUE(err_.empty()) << Err();
}

}  // namespace
