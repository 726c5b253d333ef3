// /reset ... /wait-ready N against the simulated modem: the modem that comes
// back after its boot, after several attempts, never, or only with ERROR, a
// modem that talks (a banner, unsolicited lines, lines that look like OK) and
// hands its bytes out a few at a time, and the bridge pulled out while the
// program waits; what the modem received is read from the device's log.
#include "kelvrane_run.h"
#include "sim_port_fixture.h"

#include "window_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr char kPort[] = "COM77";

class WaitReadyTest : public testsupport::SimPortTest {
protected:
    WaitReadyTest() : SimPortTest(kPort) {}

    void SetModem(sim::ModemMode modem, std::uint32_t bootMs, std::uint32_t lateCommands = 3,
                  sim::Mode mode = sim::Mode::Normal) {
        sim::PortConfig config;
        config.mode = mode;
        config.modem = modem;
        config.bootMs = bootMs;
        config.lateCommands = lateCommands;
        std::string error;
        ASSERT_TRUE(Client().SetPortConfig(PortName(), config, &error)) << error;
    }
    void SetConfig(const sim::PortConfig& config) {
        std::string error;
        ASSERT_TRUE(Client().SetPortConfig(PortName(), config, &error)) << error;
    }
    // Starts the program and waits until it has written its first AT (the
    // line cleared before it).
    void StartAndWaitUntilAsked(clitest::KelvraneRun* run, const std::string& arguments);
};

std::string AsText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

bool IsReleaseWrite(const sim::Event& event) {
    // The last of the reset's writes: 0x04 to register 29 (GPIO set).
    return testsupport::IsRegisterCode(event.code) && event.input.size() >= 3 && event.input[0] == 29;
}

// The modem's bytes after one write, up to the next: it echoes each byte as
// it hears it, so an answer may be sent in several records.
struct Answer {
    std::string text;
    const sim::Event* first = nullptr;
    const sim::Event* last = nullptr;
};

// What went over the line, from the log: the bytes written and what the
// modem sent, each with its record.
struct LineLog {
    std::vector<const sim::Event*> writes;
    std::vector<Answer> answers;
    const sim::Event* release = nullptr;     // the reset's last register write
    const sim::Event* booted = nullptr;      // the end of the modem's last boot
};

LineLog ReadLineLog(const std::vector<sim::Event>& events) {
    LineLog log;
    bool written = true;  // a write since the last answer
    for (const sim::Event& event : events) {
        if (event.kind == sim::EventKind::Write) {
            log.writes.push_back(&event);
            written = true;
        }
        if (event.kind == sim::EventKind::Modem && !event.output.empty()) {
            if (written) log.answers.push_back(Answer{"", &event, &event});
            log.answers.back().text += AsText(event.output);
            log.answers.back().last = &event;
            written = false;
        }
        if (event.kind == sim::EventKind::Modem && event.output.empty()) log.booted = &event;
        if (IsReleaseWrite(event)) log.release = &event;
    }
    return log;
}

// The seconds in "... answered OK 2.345 s after ...", or -1.
double ReportedSeconds(const std::string& line) {
    const std::string marker = "answered OK ";
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) return -1;
    return std::strtod(line.c_str() + at + marker.size(), nullptr);
}

struct ReadyCase {
    const char* what;
    clitest::Program program;
    sim::ModemMode modem;
    std::uint32_t bootMs;
    std::size_t unanswered;  // AT lines after the boot that the modem takes in nothing for
};

TEST_F(WaitReadyTest, AModemThatComesBackIsReportedWithItsTimeFromTheRelease) {
    const ReadyCase cases[] = {
        {"Kelvrane.exe, a modem booting for 1.5 s", clitest::Program::Windowed, sim::ModemMode::Normal,
         1500, 0},
        {"Kelvrane.com, a modem booting for 1 s", clitest::Program::Console, sim::ModemMode::Normal, 1000, 0},
        {"a modem that answers only the fourth AT after its boot", clitest::Program::Windowed,
         sim::ModemMode::Late, 500, 3},
    };
    for (const ReadyCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetModem(c.modem, c.bootMs, static_cast<std::uint32_t>(c.unanswered));
        ClearEvents();

        const clitest::RunResult run = clitest::RunKelvrane("/reset COM77 /wait-ready 30", clitest::Redirect::Pipes,
                                                            clitest::kRunTimeoutMs, c.program);

        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> lines = clitest::Lines(run.out);
        ASSERT_EQ(lines.size(), 10u) << run.out;
        EXPECT_EQ(lines[6], "COM77: GPIO 2 is high (register 31 in block 0 reads 0x0017)");
        EXPECT_EQ(lines[7], "COM77: waiting up to 30 s for the modem to answer AT with OK");
        EXPECT_EQ(lines[8].rfind("COM77: the modem answered OK ", 0), 0u) << lines[8];
        EXPECT_EQ(lines[9], "COM77: closed");
        const double seconds = ReportedSeconds(lines[8]);
        EXPECT_GE(seconds, c.bootMs / 1000.0) << lines[8];

        const std::vector<sim::Event> events = AllEvents();
        const LineLog log = ReadLineLog(events);
        ASSERT_TRUE(log.release && log.booted);
        // The write's record is stamped just after the pin went high.
        EXPECT_GE(log.booted->timeUs - log.release->timeUs + 1000u, c.bootMs * 1000u);
        // Every byte written was AT<CR>, all of them after the reset; the
        // output counts them; only the last one was answered, after the boot.
        ASSERT_FALSE(log.writes.empty());
        for (const sim::Event* write : log.writes) {
            EXPECT_EQ(AsText(write->input), "AT\r");
            EXPECT_GT(write->sequence, log.release->sequence);
        }
        const std::string count = "(AT sent " + std::to_string(log.writes.size()) + " times)";
        EXPECT_NE(lines[8].find(count), std::string::npos) << lines[8] << " but " << count;
        ASSERT_EQ(log.answers.size(), 1u);
        EXPECT_EQ(log.answers[0].text, "AT\r\r\nOK\r\n");
        EXPECT_GT(log.answers[0].first->sequence, log.writes.back()->sequence);
        std::size_t afterBoot = 0;
        for (const sim::Event* write : log.writes) afterBoot += write->timeUs >= log.booted->timeUs ? 1 : 0;
        EXPECT_EQ(afterBoot, c.unanswered + 1) << "AT lines written after the boot";
        EXPECT_FALSE(LineState().open) << "the port was left open";
    }
}

// Against a driver that answers each register request 0.8 s late, the
// release write's record (stamped when the pin went high) comes well after
// the moment the time counts from (just before the write was sent), and the
// read-back after it takes as long again: a time counted from after the
// write, or after the read-back, would be shorter than the device's own.
TEST_F(WaitReadyTest, TheReportedTimeCountsFromBeforeTheReleaseWrite) {
    sim::PortConfig config;
    config.mode = sim::Mode::Delay;
    config.delayMs = 800;
    config.bootMs = 500;
    SetConfig(config);
    ClearEvents();

    const clitest::RunResult run = clitest::RunKelvrane("/reset COM77 /wait-ready 30");
    SetModem(sim::ModemMode::Normal, 2000);

    ASSERT_TRUE(run.ended) << run.err;
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    const std::vector<std::string> lines = clitest::Lines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    const double seconds = ReportedSeconds(lines[lines.size() - 2]);
    const LineLog log = ReadLineLog(AllEvents());
    ASSERT_TRUE(log.release != nullptr && !log.answers.empty());
    const double deviceSeconds = static_cast<double>(log.answers.back().last->timeUs - log.release->timeUs) / 1e6;
    EXPECT_GE(seconds, deviceSeconds) << lines[lines.size() - 2] << "; the device: " << deviceSeconds
                                      << " s from the release to the OK";
}

struct NotReadyCase {
    const char* what;
    sim::ModemMode modem;
    DWORD exitCode;
    const char* line;  // the error line, up to the counts
    const char* ending;
};

TEST_F(WaitReadyTest, AModemThatNeverAnswersOkEndsAtTheBoundWithItsOwnExitCode) {
    const NotReadyCase cases[] = {
        {"a modem that never comes back", sim::ModemMode::Dead, 10,
         "COM77: the modem did not answer OK within 2 s (AT sent ",
         "): nothing came back (check first that the modem does not use hardware flow control: "
         "RTS stays off, and such a modem sends nothing then)"},
        {"a modem that answers ERROR", sim::ModemMode::Error, 11, "COM77: the modem answered ERROR ",
         " (AT sent "},
    };
    for (const NotReadyCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetModem(c.modem, 0);
        ClearEvents();
        const std::uint64_t start = sim::ClockNowUs();

        const clitest::RunResult run = clitest::RunKelvrane("/reset COM77 /wait-ready 2");

        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_GE(sim::ClockNowUs() - start, 2000000u) << "it waited its whole bound";
        const std::vector<std::string> errors = clitest::Lines(run.err);
        ASSERT_EQ(errors.size(), 1u) << run.err;
        EXPECT_EQ(errors[0].rfind(c.line, 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.ending), std::string::npos) << errors[0];
        const std::vector<std::string> lines = clitest::Lines(run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "COM77: closed");

        // AT went out every 250 ms (or later, on a loaded machine) until the
        // bound, not after it: at most once at the start and 8 times more.
        const std::vector<sim::Event> events = Events();
        const LineLog log = ReadLineLog(events);
        ASSERT_GE(log.writes.size(), 2u);
        EXPECT_LE(log.writes.size(), 9u);
        for (const sim::Event* write : log.writes) EXPECT_EQ(AsText(write->input), "AT\r");
        const std::size_t answers = c.modem == sim::ModemMode::Error ? log.writes.size() : 0;
        EXPECT_EQ(log.answers.size(), answers);
        for (const Answer& answer : log.answers) EXPECT_EQ(answer.text, "AT\r\r\nERROR\r\n");
    }
}

void WaitReadyTest::StartAndWaitUntilAsked(clitest::KelvraneRun* run, const std::string& arguments) {
    std::string error;
    ASSERT_TRUE(run->Start(arguments, clitest::Redirect::Pipes, &error)) << error;
    ASSERT_TRUE(testing_support::WaitUntil(30000, [&] { return !ReadLineLog(Events()).writes.empty(); }));
}

// The one error line of a run that ended by itself with exitCode; empty, with
// a failure, otherwise.
std::string TheErrorLine(const clitest::RunResult& result, DWORD exitCode) {
    EXPECT_TRUE(result.ended) << result.err;
    EXPECT_EQ(result.exitCode, exitCode) << result.err;
    const std::vector<std::string> errors = clitest::Lines(result.err);
    EXPECT_EQ(errors.size(), 1u) << result.err;
    return errors.size() == 1 ? errors[0] : std::string();
}

// Everything the program read, from the log, in order.
std::string BytesRead(const std::vector<sim::Event>& events) {
    std::string read;
    for (const sim::Event& event : events) {
        if (event.kind == sim::EventKind::Read) read += AsText(event.output);
    }
    return read;
}

TEST_F(WaitReadyTest, ATalkativeModemThatHandsOutAFewBytesAtATimeEndsTheWaitOnlyOnItsOk) {
    sim::PortConfig config;
    config.modem = sim::ModemMode::Late;
    config.lateCommands = 2;
    config.bootMs = 1500;
    // Lines that contain OK come long before the modem's own OK.
    config.banner = "\r\nRDY\r\n\r\nBOOT OK\r\nOKAY\n OK\r";
    config.afterAnswer = "\r\n+CPIN: READY\r\n\r\nSMS Ready\r\n";
    config.paceBytes = 1;
    config.paceMs = 15;
    SetConfig(config);
    ClearEvents();

    const clitest::RunResult run = clitest::RunKelvrane("/reset COM77 /wait-ready 30");

    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    const std::vector<std::string> lines = clitest::Lines(run.out);
    ASSERT_EQ(lines.size(), 10u) << run.out;
    EXPECT_EQ(lines[8].rfind("COM77: the modem answered OK ", 0), 0u) << lines[8];
    const std::vector<sim::Event> events = AllEvents();
    const LineLog log = ReadLineLog(events);
    ASSERT_TRUE(log.release && log.booted);
    const sim::Event* purge = nullptr;
    for (const sim::Event& event : events) {
        if (event.code == 0x001B004Cu && !purge) purge = &event;
    }
    ASSERT_TRUE(purge && purge->timeUs < log.booted->timeUs)
        << "the program cleared the line only after the banner came: the machine was too slow to tell";
    // It read the banner a few bytes at a time and went on to the modem's OK,
    // which came only for the third AT after the boot.
    const std::string read = BytesRead(events);
    const std::size_t banner = read.find("BOOT OK\r\nOKAY\n OK\r");
    const std::size_t ok = read.find("\r\nOK\r");
    ASSERT_NE(banner, std::string::npos) << sim::LineText({read.begin(), read.end()});
    ASSERT_NE(ok, std::string::npos) << sim::LineText({read.begin(), read.end()});
    EXPECT_LT(banner, ok);
    std::size_t afterBoot = 0;
    for (const sim::Event* write : log.writes) afterBoot += write->timeUs >= log.booted->timeUs ? 1 : 0;
    EXPECT_EQ(afterBoot, 3u) << "AT lines written after the boot";
}

struct UnansweredTextCase {
    const char* what;
    const char* said;  // what the modem says while the program waits
    const char* seen;  // the end of the error line
};

TEST_F(WaitReadyTest, UnsolicitedLinesAndAPartialLastLineAreNoAnswer) {
    const UnansweredTextCase cases[] = {
        {"lines that look like OK, the last one without its end",
         "\r\nRDY\r\n\r\nBOOT OK\r\nOKAY\r\n OK\r\nOK", ": it sent \"RDY\" instead"},
        {"an ERROR without its line end", "\r\nERROR", ": it sent \"ERROR\" (with no line end) instead"},
        {"a byte that cannot be printed", "\r\n+CME\x1b\r\n", ": it sent \"+CME<1B>\" instead"},
    };
    for (const UnansweredTextCase& c : cases) {
        SCOPED_TRACE(c.what);
        sim::PortConfig config;
        config.modem = sim::ModemMode::Late;
        config.lateCommands = 1000;  // takes in no AT within the bound
        config.bootMs = 0;
        config.paceBytes = 2;
        config.paceMs = 10;
        SetConfig(config);
        ClearEvents();
        clitest::KelvraneRun run;
        ASSERT_NO_FATAL_FAILURE(StartAndWaitUntilAsked(&run, "/reset COM77 /wait-ready 5"));
        std::string error;
        ASSERT_TRUE(Client().ModemSay(PortName(), c.said, &error)) << error;

        const std::string line = TheErrorLine(run.Finish(), 10);

        EXPECT_EQ(line.rfind("COM77: the modem did not answer OK within 5 s (AT sent ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), std::string(c.seen).size())), c.seen) << line;
        EXPECT_EQ(BytesRead(Events()), c.said) << "it read all that was said, and nothing else";
    }
}

TEST_F(WaitReadyTest, ABridgePulledOutWhileWaitingEndsTheWaitAndSaysWhy) {
    SetModem(sim::ModemMode::Dead, 0);
    ClearEvents();
    clitest::KelvraneRun run;
    // Pulled out once the program has started asking.
    ASSERT_NO_FATAL_FAILURE(StartAndWaitUntilAsked(&run, "/reset COM77 /wait-ready 60"));
    SetModem(sim::ModemMode::Dead, 0, 3, sim::Mode::Vanish);

    const clitest::RunResult result = run.Finish();

    const std::string line = TheErrorLine(result, 10);
    EXPECT_EQ(line.rfind("COM77: waiting for the modem stopped: ", 0), 0u) << line;
    EXPECT_NE(line.find(" the line failed: "), std::string::npos) << line;
    EXPECT_NE(line.find("(error "), std::string::npos) << line;
    const std::vector<std::string> lines = clitest::Lines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "COM77: closed");
}

TEST_F(WaitReadyTest, WithoutItOrAfterAFailedResetTheLineIsNotUsed) {
    struct Case {
        const char* arguments;
        sim::Mode mode;
        DWORD exitCode;
        const char* errorLine;
    };
    const Case cases[] = {
        {"/reset COM77", sim::Mode::Normal, 0, nullptr},
        {"/reset COM77 /wait-ready 5", sim::Mode::Refuse, 12,
         "COM77: not waiting for the modem: the reset itself failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        SetModem(sim::ModemMode::Normal, 0, 3, c.mode);
        ClearEvents();

        const clitest::RunResult run = clitest::RunKelvrane(c.arguments);

        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.errorLine) {
            const std::vector<std::string> errors = clitest::Lines(run.err);
            EXPECT_NE(std::find(errors.begin(), errors.end(), c.errorLine), errors.end()) << run.err;
        }
        for (const sim::Event& event : Events()) {
            EXPECT_NE(event.kind, sim::EventKind::Write) << sim::FormatEvent(event);
            EXPECT_NE(event.kind, sim::EventKind::Read) << sim::FormatEvent(event);
            EXPECT_NE(event.code, 0x001B004Cu) << "purged: " << sim::FormatEvent(event);
        }
    }
}

TEST_F(WaitReadyTest, BadWaitReadyArgumentsExitWith2AndSayWhy) {
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"/reset COM77 /wait-ready", "/wait-ready needs a number of seconds from 1 to 300."},
        {"/reset COM77 /wait-ready 0", "/wait-ready needs a whole number of seconds from 1 to 300, not \"0\"."},
        {"/reset COM77 /wait-ready 301", "not \"301\""},
        {"/reset COM77 /wait-ready 2.5", "not \"2.5\""},
        {"/reset COM77 /wait-ready 5 /wait-ready 5", "/wait-ready is given more than once."},
        {"/list /wait-ready 5", "/wait-ready goes only with /reset and /watch."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const clitest::RunResult run = clitest::RunKelvrane(c.arguments);
        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(Events().empty()) << "the port was used";
    }
}

}  // namespace
