// The simulated port's line: reads under each kind of time-out (the
// COMMTIMEOUTS rules, with bytes waiting, coming later or coming in paced
// pieces), the receive queue's status and purge, and the modem behind the
// line (echo, ATE0, held in reset by GPIO 2, its boot and its modes, its
// banner, unsolicited lines and paced bytes).
#include "sim_test_fixture.h"

#include <string>

namespace simtest {
namespace {

constexpr DWORD kStatusCancelled = 0xC0000120;
constexpr DWORD kStatusTimeout = 0x00000102;
// Bound of a wait for something the device does at once; a loaded machine may
// take long, so it is generous.
constexpr DWORD kPromptMs = 10000;

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

std::string AsText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A ReadFile or WriteFile through its own OVERLAPPED record; cancelled and
// waited for when it goes out of scope still running.
class LineRequest {
public:
    LineRequest(HANDLE port, bool write, const std::string& text, DWORD readSize)
        : port_(port), state_(new InFlight)
    {
        state_->buffer = write ? Text(text) : std::vector<std::uint8_t>(readSize, 0);
        state_->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DWORD bytes = 0;
        const DWORD size = static_cast<DWORD>(state_->buffer.size());
        BOOL ok = write ? WriteFile(port, state_->buffer.data(), size, &bytes, &state_->overlapped)
                        : ReadFile(port, state_->buffer.data(), size, &bytes, &state_->overlapped);
        pending_ = !ok && GetLastError() == ERROR_IO_PENDING;
        if (!ok && !pending_) {
            finished_ = true;
            error_ = GetLastError();
        }
    }
    ~LineRequest()
    {
        if (!finished_ && WaitForSingleObject(state_->overlapped.hEvent, 0) != WAIT_OBJECT_0) {
            CancelIoEx(port_, &state_->overlapped);
            if (WaitForSingleObject(state_->overlapped.hEvent, 5000) != WAIT_OBJECT_0) {
                ADD_FAILURE() << "a line request still runs after being cancelled; its buffers are leaked";
                return;
            }
        }
        CloseHandle(state_->overlapped.hEvent);
        delete state_;
    }
    LineRequest(const LineRequest&) = delete;
    LineRequest& operator=(const LineRequest&) = delete;

    bool startedPending() const { return pending_; }
    OVERLAPPED* overlapped() { return &state_->overlapped; }
    // ok=false, error=WAIT_TIMEOUT when it does not end within timeoutMs.
    Reply Wait(DWORD timeoutMs)
    {
        Reply reply;
        if (finished_) {
            reply.error = error_;
            return reply;
        }
        if (WaitForSingleObject(state_->overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
            reply.error = WAIT_TIMEOUT;
            return reply;
        }
        finished_ = true;
        reply.ok = GetOverlappedResult(port_, &state_->overlapped, &reply.bytes, FALSE) != FALSE;
        reply.error = reply.ok ? 0 : GetLastError();
        reply.output.assign(state_->buffer.begin(),
                            state_->buffer.begin() +
                                static_cast<std::ptrdiff_t>(std::min<std::size_t>(reply.bytes, state_->buffer.size())));
        return reply;
    }

private:
    struct InFlight {
        OVERLAPPED overlapped{};
        std::vector<std::uint8_t> buffer;
    };
    HANDLE port_;
    InFlight* state_;
    bool pending_ = false;
    bool finished_ = false;
    DWORD error_ = 0;
};

class SimLineTest : public SimFixture {
protected:
    // Adds name with config and opens it as the program does.
    HANDLE AddAndOpen(const std::string& name, const sim::PortConfig& config = {})
    {
        AddPort(name, config);
        HANDLE port = OpenPort(name);
        EXPECT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
        DCB dcb = ProgramLineSettings();
        EXPECT_TRUE(SetCommState(port, &dcb)) << GetLastError();
        SetTimeouts(port, ProgramTimeouts());
        return port;
    }
    static void SetTimeouts(HANDLE port, COMMTIMEOUTS timeouts)
    {
        EXPECT_TRUE(SetCommTimeouts(port, &timeouts)) << GetLastError();
    }
    // Writes text and waits until it has gone out on the line: the modem
    // hears the bytes at the line's speed, and has answered once they are out.
    static bool Write(HANDLE port, const std::string& text)
    {
        LineRequest write(port, true, text, 0);
        Reply reply = write.Wait(kPromptMs);
        return reply.ok && reply.bytes == text.size() && WaitForOutQueueEmpty(port, kPromptMs);
    }
    static bool WaitForOutQueueEmpty(HANDLE port, DWORD timeoutMs)
    {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        do {
            DWORD errors = 0;
            COMSTAT status{};
            if (!ClearCommError(port, &errors, &status)) return false;
            if (status.cbOutQue == 0) return true;
            Sleep(1);
        } while (GetTickCount64() < deadline);
        return false;
    }
    // Turns the modem's echo off, so that its answer to a command line comes
    // in one piece when the line's CR has arrived.
    static void EchoOff(HANDLE port)
    {
        ASSERT_TRUE(Write(port, "ATE0\r"));
        ASSERT_EQ(ReadNow(port), "ATE0\r\r\nOK\r\n");
    }
    // One read under the "return at once" time-outs.
    static std::string ReadNow(HANDLE port)
    {
        LineRequest read(port, false, "", 256);
        Reply reply = read.Wait(kPromptMs);
        EXPECT_TRUE(reply.ok) << reply.error;
        return AsText(reply.output);
    }
    static DWORD InQueue(HANDLE port)
    {
        DWORD errors = 0;
        COMSTAT status{};
        EXPECT_TRUE(ClearCommError(port, &errors, &status)) << GetLastError();
        return status.cbInQue;
    }
    void SetModem(const std::string& name, sim::ModemMode modem)
    {
        ChangeConfig(name, [&](sim::PortConfig& config) { config.modem = modem; });
    }
    void SetPace(const std::string& name, std::uint32_t bytes, std::uint32_t ms)
    {
        ChangeConfig(name, [&](sim::PortConfig& config) {
            config.paceBytes = bytes;
            config.paceMs = ms;
        });
    }
    // Waits until the port has received count bytes, at most timeoutMs.
    static bool WaitForInQueue(HANDLE port, DWORD count, DWORD timeoutMs)
    {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        do {
            if (InQueue(port) >= count) return InQueue(port) == count;
            Sleep(5);
        } while (GetTickCount64() < deadline);
        return false;
    }
    // Waits until the port's modem is in state, at most timeoutMs.
    bool WaitForModem(const std::string& name, sim::ModemState state, DWORD timeoutMs)
    {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        do {
            if (Line(name).modemState == state) return true;
            Sleep(10);
        } while (GetTickCount64() < deadline);
        return false;
    }
};

struct Exchange {
    const char* sent;
    const char* answer;
};

TEST_F(SimLineTest, ModemEchoesAndAnswersEachCommandLineAndAte0TurnsEchoOff)
{
    Handle port(AddAndOpen("COM80"));
    // A bridge just plugged in: GPIO 2 is an input reading high, the modem is up.
    EXPECT_EQ(Line("COM80").modemState, sim::ModemState::Up);
    const Exchange exchanges[] = {
        {"AT\r", "AT\r\r\nOK\r\n"},
        {"at\r", "at\r\r\nOK\r\n"},
        {"ATX\r", "ATX\r\r\nOK\r\n"},          // a basic command is taken
        {"AT+XYZ\r", "AT+XYZ\r\r\nERROR\r\n"},  // an unknown extended one is not
        {"hello\r", "hello\r"},        // not a command: echoed, never answered
        {"ATE0\r", "ATE0\r\r\nOK\r\n"},  // the echo goes before the command takes effect
        {"AT\r", "\r\nOK\r\n"},
        {"A", ""},                       // a line is answered only at its CR
        {"T\r", "\r\nOK\r\n"},
        {"ATE1\r", "\r\nOK\r\n"},
        {"AT\r\n", "AT\r\r\nOK\r\n\n"},  // a LF after the CR is echoed and otherwise ignored
    };
    for (const Exchange& exchange : exchanges) {
        SCOPED_TRACE(sim::LineText(Text(exchange.sent)));
        ASSERT_TRUE(Write(port.get(), exchange.sent));
        EXPECT_EQ(ReadNow(port.get()), exchange.answer);
    }

    // The log holds what was written, what the modem heard over the line
    // (in pieces as the bytes arrived) and sent, and what was read.
    std::vector<sim::Event> events = Events("COM80");
    std::string written, heard, sent, read;
    for (const sim::Event& event : events) {
        if (event.kind == sim::EventKind::Write) written += AsText(event.input);
        if (event.kind == sim::EventKind::Heard) heard += AsText(event.input);
        if (event.kind == sim::EventKind::Modem) sent += AsText(event.output);
        if (event.kind == sim::EventKind::Read) {
            read = AsText(event.output);
            break;
        }
    }
    EXPECT_EQ(written, "AT\r");
    EXPECT_EQ(heard, "AT\r");
    EXPECT_EQ(sent, "AT\r\r\nOK\r\n");
    EXPECT_EQ(read, "AT\r\r\nOK\r\n");
}

TEST_F(SimLineTest, ModemIsHeldByGpio2LowThenBootsForItsTime)
{
    sim::PortConfig config;
    config.bootMs = 600;
    Handle port(AddAndOpen("COM81", config));
    ASSERT_TRUE(Write(port.get(), "ATE0\r"));
    EXPECT_EQ(ReadNow(port.get()), "ATE0\r\r\nOK\r\n");

    // GPIO 2 made an output drives it low: the modem is held in reset.
    ASSERT_TRUE(WriteBlock(port.get(), 27, 0x2C, 0));
    EXPECT_EQ(Line("COM81").modemState, sim::ModemState::Held);
    ASSERT_TRUE(Write(port.get(), "AT\r"));
    EXPECT_EQ(ReadNow(port.get()), "") << "a modem in reset answers nothing";

    const std::uint64_t released = sim::ClockNowUs();
    ASSERT_TRUE(WriteBlock(port.get(), 29, 0x04, 0));
    ASSERT_TRUE(Write(port.get(), "AT\r"));
    EXPECT_EQ(ReadNow(port.get()), "") << "a booting modem answers nothing";
    ASSERT_TRUE(WaitForModem("COM81", sim::ModemState::Up, kPromptMs + config.bootMs));
    EXPECT_GE(sim::ClockNowUs() - released, config.bootMs * 1000u);
    ASSERT_TRUE(Write(port.get(), "AT\r"));
    EXPECT_EQ(ReadNow(port.get()), "AT\r\r\nOK\r\n") << "a boot turns echo on again";

    // The log has the states and the end of the boot, in time order.
    std::vector<sim::Event> events = Events("COM81");
    const sim::Event* release = nullptr;
    const sim::Event* booted = nullptr;
    for (const sim::Event& event : events) {
        if (event.code == KELVSIM_REG_WRITE_BLOCK && event.input[0] == 29) release = &event;
        if (event.kind == sim::EventKind::Modem && event.output.empty()) booted = &event;
    }
    ASSERT_TRUE(release && booted);
    EXPECT_EQ(release->modem, sim::ModemState::Booting);
    // The write's record is stamped just after the pin went high.
    EXPECT_GE(booted->timeUs - release->timeUs + 1000u, config.bootMs * 1000u);
    EXPECT_EQ(booted->modem, sim::ModemState::Up);
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i].timeUs, events[i - 1].timeUs);
    const std::string diagram = sim::RenderTimingDiagram(events);
    for (const char* label : {"held", "booting", "booted", "modem   AT<CR><CR><LF>OK<CR><LF>"})
        EXPECT_NE(diagram.find(label), std::string::npos) << label << " missing from\n" << diagram;
}

struct ModemModeCase {
    sim::ModemMode modem;
    // Answers to four AT lines in a row after the boot.
    const char* answers[4];
    sim::ModemState state;
};

TEST_F(SimLineTest, ModemModesAnswerNothingErrorOrOnlyAfterSeveralLines)
{
    const ModemModeCase cases[] = {
        {sim::ModemMode::Dead, {"", "", "", ""}, sim::ModemState::Silent},
        {sim::ModemMode::Error,
         {"AT\r\r\nERROR\r\n", "AT\r\r\nERROR\r\n", "AT\r\r\nERROR\r\n", "AT\r\r\nERROR\r\n"},
         sim::ModemState::Up},
        {sim::ModemMode::Late, {"", "", "AT\r\r\nOK\r\n", "AT\r\r\nOK\r\n"}, sim::ModemState::Up},
    };
    sim::PortConfig config;
    config.bootMs = 0;
    config.lateCommands = 2;
    Handle port(AddAndOpen("COM82", config));
    for (const ModemModeCase& c : cases) {
        SCOPED_TRACE(sim::ModemModeName(c.modem));
        SetModem("COM82", c.modem);
        // A reset starts each mode from a fresh boot.
        ASSERT_TRUE(WriteBlock(port.get(), 27, 0x2C, 0));
        ASSERT_TRUE(WriteBlock(port.get(), 29, 0x04, 0));
        ASSERT_TRUE(WaitForModem("COM82", c.state, kPromptMs));
        for (const char* answer : c.answers) {
            ASSERT_TRUE(Write(port.get(), "AT\r"));
            EXPECT_EQ(ReadNow(port.get()), answer);
        }
        ASSERT_TRUE(WriteBlock(port.get(), 30, 0x04, 0));
    }
}

// A hanging modem answers its first hangAfter command lines after each boot,
// then nothing (not even the echo) until it is reset; the reset's boot starts
// the count again.
TEST_F(SimLineTest, AHangingModemAnswersItsCommandsThenNothingUntilItIsReset)
{
    sim::PortConfig config;
    config.bootMs = 0;
    config.modem = sim::ModemMode::Hang;
    config.hangAfter = 2;
    Handle port(AddAndOpen("COM83", config));
    for (int boot = 0; boot < 2; ++boot) {
        SCOPED_TRACE(boot == 0 ? "plugged in" : "after a reset");
        for (const char* answer : {"AT\r\r\nOK\r\n", "AT\r\r\nOK\r\n", "", ""}) {
            ASSERT_TRUE(Write(port.get(), "AT\r"));
            EXPECT_EQ(ReadNow(port.get()), answer);
        }
        EXPECT_EQ(Line("COM83").modemState, sim::ModemState::Silent);
        ASSERT_TRUE(WriteBlock(port.get(), 27, 0x2C, 0));
        ASSERT_TRUE(WriteBlock(port.get(), 30, 0x04, 0));
        EXPECT_EQ(Line("COM83").modemState, sim::ModemState::Held);
        ASSERT_TRUE(WriteBlock(port.get(), 29, 0x04, 0));
        ASSERT_TRUE(WaitForModem("COM83", sim::ModemState::Up, kPromptMs));
    }
    std::string error;
    const auto read = client_.GetPortConfig("COM83", &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->modem, sim::ModemMode::Hang);
    EXPECT_EQ(read->hangAfter, 2u);
}

struct ReadTimeoutCase {
    const char* what;
    COMMTIMEOUTS timeouts;
    DWORD size;
    bool dataComes;  // the test writes AT<CR> while the read waits
    std::uint64_t minimumUs;  // the read lasts at least this long
    const char* got;
    DWORD status;  // the read's status in the device's record
};

TEST_F(SimLineTest, ReadsFollowThePortsTimeouts)
{
    const ReadTimeoutCase cases[] = {
        {"interval MAXDWORD, no totals: at once with nothing", {MAXDWORD, 0, 0, 0, 0}, 16, false, 0,
         "", 0},
        {"a total time-out with nothing coming", {0, 0, 300, 0, 0}, 16, false, 300000, "",
         kStatusTimeout},
        {"a total time-out, cut short by less data than asked", {0, 10, 300, 0, 0}, 16, true, 460000,
         "\r\nOK\r\n", kStatusTimeout},
        {"a total time-out, ended by enough data", {0, 0, 5000, 0, 0}, 6, true, 0, "\r\nOK\r\n", 0},
        {"an interval time-out after the data, no totals", {50, 0, 0, 0, 0}, 64, true, 50000,
         "\r\nOK\r\n", kStatusTimeout},
        {"wait for any byte: ended by the first data", {MAXDWORD, MAXDWORD, 5000, 0, 0}, 64, true, 0,
         "\r\nOK\r\n", 0},
        {"wait for any byte: nothing comes", {MAXDWORD, MAXDWORD, 300, 0, 0}, 64, false, 300000, "",
         kStatusTimeout},
    };
    Handle port(AddAndOpen("COM83"));
    EchoOff(port.get());
    for (const ReadTimeoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetTimeouts(port.get(), c.timeouts);
        const std::uint64_t start = sim::ClockNowUs();
        LineRequest read(port.get(), false, "", c.size);
        if (c.dataComes) {
            ASSERT_TRUE(Write(port.get(), "AT\r"));
        }
        Reply reply = read.Wait(kPromptMs);
        const std::uint64_t lasted = sim::ClockNowUs() - start;
        // A read cut short by its time-out ends with what it got. The device
        // says STATUS_TIMEOUT, as a serial driver does; Windows reports that
        // as success, Wine 8 as ERROR_TIMEOUT (with the bytes all the same).
        const bool timedOut = c.status == kStatusTimeout;
        ASSERT_TRUE(timedOut ? (reply.ok || reply.error == ERROR_TIMEOUT) : reply.ok) << reply.error;
        EXPECT_EQ(AsText(reply.output), c.got);
        EXPECT_GE(lasted, c.minimumUs);
        const sim::Event* last = nullptr;
        const std::vector<sim::Event> events = Events("COM83");
        for (const sim::Event& event : events) {
            if (event.kind == sim::EventKind::Read) last = &event;
        }
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->status, c.status);
        EXPECT_EQ(InQueue(port.get()), 0u);
    }
}

enum class Arrival {
    None,     // nothing comes
    Waiting,  // the answer to AT<CR> (echo off) waits in the queue when the read starts
    Later,    // AT<CR> is written while the read waits; the answer comes at once
    Paced,    // the same, the answer coming a byte every 40 ms
};

struct TimeoutRuleCase {
    const char* what;
    COMMTIMEOUTS timeouts;
    DWORD size;
    Arrival arrival;
    bool atOnce;  // completed by the read request itself, never pending
    std::uint64_t minimumUs;  // the read lasts at least this long
    const char* got;
    DWORD status;  // the read's status in the device's record
};

constexpr char kAnswer[] = "\r\nOK\r\n";
constexpr std::uint32_t kPaceMs = 40;

TEST_F(SimLineTest, ReadsFollowTheCommTimeoutsRulesForWaitingLaterAndPacedBytes)
{
    const TimeoutRuleCase cases[] = {
        {"interval MAXDWORD, no totals: the waiting bytes at once", {MAXDWORD, 0, 0, 0, 0}, 64,
         Arrival::Waiting, true, 0, kAnswer, 0},
        {"interval MAXDWORD and a constant: the waiting bytes at once", {MAXDWORD, 0, 1000, 0, 0}, 64,
         Arrival::Waiting, true, 0, kAnswer, 0},
        {"interval MAXDWORD, a multiplier and a constant: the waiting bytes at once",
         {MAXDWORD, 10, 1000, 0, 0}, 64, Arrival::Waiting, true, 0, kAnswer, 0},
        {"MAXDWORD, MAXDWORD, a constant: the waiting bytes at once", {MAXDWORD, MAXDWORD, 1000, 0, 0}, 64,
         Arrival::Waiting, true, 0, kAnswer, 0},
        {"MAXDWORD, MAXDWORD, a constant: the first piece as it comes", {MAXDWORD, MAXDWORD, 5000, 0, 0}, 64,
         Arrival::Paced, false, 0, "\r", 0},
        {"MAXDWORD, MAXDWORD, a constant: nothing comes within the constant", {MAXDWORD, MAXDWORD, 300, 0, 0},
         64, Arrival::None, false, 300000, "", kStatusTimeout},
        {"interval MAXDWORD and a constant: nothing comes within the constant", {MAXDWORD, 0, 300, 0, 0}, 64,
         Arrival::None, false, 300000, "", kStatusTimeout},
        {"interval MAXDWORD and a constant: the first bytes as they come", {MAXDWORD, 0, 5000, 0, 0}, 64,
         Arrival::Later, false, 0, kAnswer, 0},
        {"an interval counts from the start for the waiting bytes", {200, 0, 0, 0, 0}, 64, Arrival::Waiting,
         false, 200000, kAnswer, kStatusTimeout},
        {"an interval longer than the gaps between pieces: all of them", {150, 0, 0, 0, 0}, 64,
         Arrival::Paced, false, 5 * kPaceMs * 1000u + 150000u, kAnswer, kStatusTimeout},
        {"an interval shorter than the gaps: only the first piece", {20, 0, 0, 0, 0}, 64, Arrival::Paced, false,
         20000, "\r", kStatusTimeout},
        {"an interval and a total: the interval after the last piece", {60, 0, 5000, 0, 0}, 64,
         Arrival::Paced, false, 5 * kPaceMs * 1000u + 60000u, kAnswer, kStatusTimeout},
        {"a total time-out with bytes waiting: all it has when it runs out", {0, 0, 300, 0, 0}, 64,
         Arrival::Waiting, false, 300000, kAnswer, kStatusTimeout},
        {"a total time-out of multiplier x size + constant", {0, 20, 100, 0, 0}, 16, Arrival::Waiting, false,
         420000, kAnswer, kStatusTimeout},
        {"enough bytes waiting end a read with a total time-out at once", {0, 0, 5000, 0, 0}, 6,
         Arrival::Waiting, true, 0, kAnswer, 0},
    };
    Handle port(AddAndOpen("COM86"));
    EchoOff(port.get());
    for (const TimeoutRuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetPace("COM86", c.arrival == Arrival::Paced ? 1 : 0, kPaceMs);
        SetTimeouts(port.get(), c.timeouts);
        if (c.arrival == Arrival::Waiting) {
            ASSERT_TRUE(Write(port.get(), "AT\r"));
            ASSERT_TRUE(WaitForInQueue(port.get(), 6, kPromptMs));
        }
        const std::uint64_t start = sim::ClockNowUs();
        LineRequest read(port.get(), false, "", c.size);
        EXPECT_EQ(read.startedPending(), !c.atOnce);
        if (c.arrival == Arrival::Later || c.arrival == Arrival::Paced) {
            ASSERT_TRUE(Write(port.get(), "AT\r"));
        }
        Reply reply = read.Wait(kPromptMs);
        const std::uint64_t lasted = sim::ClockNowUs() - start;
        const bool timedOut = c.status == kStatusTimeout;
        ASSERT_TRUE(timedOut ? (reply.ok || reply.error == ERROR_TIMEOUT) : reply.ok) << reply.error;
        EXPECT_EQ(sim::LineText(reply.output), sim::LineText(Text(c.got)));
        EXPECT_GE(lasted, c.minimumUs);
        const std::vector<sim::Event> events = Events("COM86");
        const sim::Event* last = nullptr;
        for (const sim::Event& event : events) {
            if (event.kind == sim::EventKind::Read) last = &event;
        }
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->status, c.status);

        // What is still on its way comes at once without the pace, and goes.
        SetPace("COM86", 0, 0);
        EXPECT_TRUE(PurgeComm(port.get(), PURGE_RXCLEAR)) << GetLastError();
        EXPECT_EQ(InQueue(port.get()), 0u);
    }
}

TEST_F(SimLineTest, ModemSendsItsBannerUnsolicitedTextAndPacedPieces)
{
    sim::PortConfig config;
    config.bootMs = 0;
    config.banner = "\r\nRDY\r\n";
    config.afterAnswer = "\r\n+CPIN: READY\r\n";
    Handle port(AddAndOpen("COM87", config));
    std::string error;
    // GPIO 2 low holds the modem in reset: it says nothing, even asked to.
    ASSERT_TRUE(WriteBlock(port.get(), 27, 0x2C, 0));
    EXPECT_FALSE(client_.ModemSay("COM87", "\r\nSMS Ready\r\n", &error)) << "a modem held in reset spoke";
    ASSERT_TRUE(WriteBlock(port.get(), 29, 0x04, 0));
    ASSERT_TRUE(WaitForModem("COM87", sim::ModemState::Up, kPromptMs));
    EXPECT_EQ(ReadNow(port.get()), "\r\nRDY\r\n") << "the banner, when the boot ends";
    ASSERT_TRUE(Write(port.get(), "AT\r"));
    EXPECT_EQ(ReadNow(port.get()), "AT\r\r\nOK\r\n\r\n+CPIN: READY\r\n");
    ASSERT_TRUE(client_.ModemSay("COM87", "\r\nSMS Ready\r\n", &error)) << error;
    EXPECT_EQ(ReadNow(port.get()), "\r\nSMS Ready\r\n");

    // Paced: two bytes at once, then two more every 100 ms; the bytes in
    // order. With the echo off the answer starts as one piece at the CR.
    ASSERT_TRUE(Write(port.get(), "ATE0\r"));
    EXPECT_EQ(ReadNow(port.get()), "ATE0\r\r\nOK\r\n\r\n+CPIN: READY\r\n");
    SetPace("COM87", 2, 100);
    const std::uint64_t written = sim::ClockNowUs();
    ASSERT_TRUE(Write(port.get(), "AT+X\r"));
    const std::string expected = "\r\nERROR\r\n\r\n+CPIN: READY\r\n";
    std::string got;
    const ULONGLONG deadline = GetTickCount64() + kPromptMs + 2000;
    while (got.size() < expected.size() && GetTickCount64() < deadline) {
        got += ReadNow(port.get());
        if (got.size() < expected.size()) {
            EXPECT_EQ(got.size() % 2, 0u) << "pieces come two bytes at a time";
        }
        Sleep(10);
    }
    EXPECT_EQ(sim::LineText(Text(got)), sim::LineText(Text(expected)));
    const std::uint64_t pieces = (expected.size() + 1) / 2;
    EXPECT_GE(sim::ClockNowUs() - written, (pieces - 1) * 100000u);

    // Only the line's 128 bytes fit in a text.
    sim::PortConfig tooLong = config;
    tooLong.banner.assign(sim::kModemTextBytes + 1, 'x');
    EXPECT_FALSE(client_.SetPortConfig("COM87", tooLong, &error));
    EXPECT_FALSE(client_.ModemSay("COM87", tooLong.banner, &error));
}

TEST_F(SimLineTest, AWaitingReadIsCancelledByCancelIoPurgeOrRemoval)
{
    Handle port(AddAndOpen("COM84"));
    SetTimeouts(port.get(), COMMTIMEOUTS{});  // no time-outs: a read waits for all it asked
    {
        LineRequest read(port.get(), false, "", 16);
        ASSERT_TRUE(read.startedPending());
        EXPECT_EQ(read.Wait(300).error, static_cast<DWORD>(WAIT_TIMEOUT));
        ASSERT_TRUE(CancelIoEx(port.get(), read.overlapped())) << GetLastError();
        EXPECT_EQ(read.Wait(kPromptMs).error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    }
    {
        LineRequest read(port.get(), false, "", 16);
        ASSERT_TRUE(read.startedPending());
        EXPECT_TRUE(PurgeComm(port.get(), PURGE_RXABORT)) << GetLastError();
        EXPECT_EQ(read.Wait(kPromptMs).error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    }
    std::vector<sim::Event> reads;
    for (const sim::Event& event : Events("COM84")) {
        if (event.kind == sim::EventKind::Read) reads.push_back(event);
    }
    ASSERT_EQ(reads.size(), 2u);
    for (const sim::Event& read : reads) EXPECT_EQ(read.status, kStatusCancelled);

    LineRequest read(port.get(), false, "", 16);
    ASSERT_TRUE(read.startedPending());
    SetMode("COM84", sim::Mode::Vanish);
    Reply pulled = read.Wait(kPromptMs);
    EXPECT_FALSE(pulled.ok) << "a read ends when the bridge is pulled out";
    EXPECT_FALSE(Write(port.get(), "AT\r")) << "a write fails once the bridge is gone";
}

TEST_F(SimLineTest, QueueStatusCountsWaitingBytesAndPurgeDropsThem)
{
    Handle port(AddAndOpen("COM85"));
    EXPECT_EQ(InQueue(port.get()), 0u);
    ASSERT_TRUE(Write(port.get(), "AT\r"));
    EXPECT_EQ(InQueue(port.get()), 9u);
    EXPECT_EQ(Line("COM85").inQueue, 9u);
    ASSERT_TRUE(Write(port.get(), "AT\r"));
    EXPECT_EQ(InQueue(port.get()), 18u);

    EXPECT_TRUE(PurgeComm(port.get(), PURGE_TXCLEAR)) << GetLastError();
    EXPECT_EQ(InQueue(port.get()), 18u) << "clearing the transmit side leaves the receive queue";
    EXPECT_TRUE(PurgeComm(port.get(), PURGE_RXCLEAR)) << GetLastError();
    EXPECT_EQ(InQueue(port.get()), 0u);
    EXPECT_EQ(ReadNow(port.get()), "");
    EXPECT_FALSE(PurgeComm(port.get(), 0x100)) << "an unknown purge flag is refused";

    // A read that takes part of the queue leaves the rest.
    ASSERT_TRUE(Write(port.get(), "AT\r"));
    LineRequest read(port.get(), false, "", 4);
    Reply reply = read.Wait(kPromptMs);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(AsText(reply.output), "AT\r\r");
    EXPECT_EQ(InQueue(port.get()), 5u);

    // Closing drops the rest: the next open starts with an empty queue.
    port.Reset();
    WaitUntilClosed("COM85");
    Handle again(OpenPort("COM85"));
    ASSERT_TRUE(again.valid()) << GetLastError();
    EXPECT_EQ(InQueue(again.get()), 0u);
}

}  // namespace
}  // namespace simtest
