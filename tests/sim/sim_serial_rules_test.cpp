// The simulated port held to the rules of Windows' serial driver, one table
// per behaviour, each row a documented rule: the Win32 call (or the request
// it sends), the input, and what Windows gives. Waits on the event mask
// (WaitCommEvent, SetCommMask), the line settings a UART can carry, the
// settings of a port just plugged in, the time a write takes on the line, and
// the modem's command parser.
#include "sim_test_fixture.h"

#include <cstring>
#include <string>

namespace simtest {
namespace {

constexpr DWORD kPromptMs = 10000;

// The serial driver interface's requests (device type 0x1B, buffered).
constexpr std::uint32_t SerialCode(std::uint32_t function) { return (0x1Bu << 16) | (function << 2); }
constexpr std::uint32_t kSetBaudRate = SerialCode(1);
constexpr std::uint32_t kSetLineControl = SerialCode(3);
constexpr std::uint32_t kWaitOnMask = SerialCode(18);
constexpr std::uint32_t kGetCommStatus = SerialCode(27);
// Where SERIAL_STATUS holds AmountInOutQueue.
constexpr std::size_t kOutQueueOffset = 12;
constexpr std::uint32_t kStatusSuccess = 0;
constexpr std::uint32_t kStatusCancelled = 0xC0000120;
constexpr std::uint32_t kStatusInvalidParameter = 0xC000000D;

std::string AsText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// A WaitCommEvent through its own OVERLAPPED record; cancelled and waited for
// when it goes out of scope still running.
class CommEventWait {
public:
    explicit CommEventWait(HANDLE port) : port_(port), state_(new InFlight)
    {
        state_->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (WaitCommEvent(port, &state_->events, &state_->overlapped)) {
            finished_ = true;
            result_.ok = true;
            result_.events = state_->events;
        } else if (GetLastError() == ERROR_IO_PENDING) {
            pending_ = true;
        } else {
            finished_ = true;
            result_.error = GetLastError();
        }
    }
    ~CommEventWait()
    {
        if (!finished_ && WaitForSingleObject(state_->overlapped.hEvent, 0) != WAIT_OBJECT_0) {
            CancelIoEx(port_, &state_->overlapped);
            if (WaitForSingleObject(state_->overlapped.hEvent, 5000) != WAIT_OBJECT_0) {
                ADD_FAILURE() << "a wait still runs after being cancelled; its record is leaked";
                return;
            }
        }
        CloseHandle(state_->overlapped.hEvent);
        delete state_;
    }
    CommEventWait(const CommEventWait&) = delete;
    CommEventWait& operator=(const CommEventWait&) = delete;

    struct Result {
        bool ok = false;
        DWORD error = 0;  // WAIT_TIMEOUT: still waiting
        DWORD events = 0;
        std::uint32_t status = 0;  // the request's NTSTATUS
    };
    bool startedPending() const { return pending_; }
    OVERLAPPED* overlapped() { return &state_->overlapped; }
    Result Wait(DWORD timeoutMs)
    {
        if (finished_) return result_;
        if (WaitForSingleObject(state_->overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
            Result waiting;
            waiting.error = WAIT_TIMEOUT;
            return waiting;
        }
        finished_ = true;
        result_.status = static_cast<std::uint32_t>(state_->overlapped.Internal);
        DWORD bytes = 0;
        result_.ok = GetOverlappedResult(port_, &state_->overlapped, &bytes, FALSE) != FALSE;
        result_.error = result_.ok ? 0 : GetLastError();
        result_.events = state_->events;
        return result_;
    }
    // After the handle is closed: only the record's status is left to read.
    Result WaitClosed(DWORD timeoutMs)
    {
        Result result;
        if (WaitForSingleObject(state_->overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
            result.error = WAIT_TIMEOUT;
            return result;
        }
        finished_ = true;
        result.status = static_cast<std::uint32_t>(state_->overlapped.Internal);
        return result;
    }

private:
    struct InFlight {
        OVERLAPPED overlapped{};
        DWORD events = 0xFFFFFFFF;
    };
    HANDLE port_;
    InFlight* state_;
    bool pending_ = false;
    bool finished_ = false;
    Result result_;
};

// Writes text through its own OVERLAPPED record and waits for the write.
Reply WriteLine(HANDLE port, const std::string& text)
{
    Reply reply;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<char> bytes(text.begin(), text.end());
    DWORD written = 0;
    BOOL ok = WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(overlapped.hEvent, kPromptMs) != WAIT_OBJECT_0) {
            CancelIoEx(port, &overlapped);
            WaitForSingleObject(overlapped.hEvent, 5000);
        }
        ok = GetOverlappedResult(port, &overlapped, &written, FALSE);
    }
    reply.ok = ok != FALSE;
    reply.error = reply.ok ? 0 : GetLastError();
    reply.bytes = written;
    CloseHandle(overlapped.hEvent);
    return reply;
}

COMSTAT Queues(HANDLE port)
{
    DWORD errors = 0;
    COMSTAT status{};
    EXPECT_TRUE(ClearCommError(port, &errors, &status)) << GetLastError();
    return status;
}

// Waits until what was written has gone out on the line, at most kPromptMs.
bool WaitUntilSent(HANDLE port)
{
    const ULONGLONG deadline = GetTickCount64() + kPromptMs;
    do {
        if (Queues(port).cbOutQue == 0) return true;
        Sleep(1);
    } while (GetTickCount64() < deadline);
    return false;
}

// Reads what has arrived, at once.
std::string ReadNow(HANDLE port)
{
    COMMTIMEOUTS atOnce{MAXDWORD, 0, 0, 0, 0};
    EXPECT_TRUE(SetCommTimeouts(port, &atOnce)) << GetLastError();
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<char> buffer(512);
    DWORD got = 0;
    BOOL ok = ReadFile(port, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, kPromptMs), WAIT_OBJECT_0);
        ok = GetOverlappedResult(port, &overlapped, &got, FALSE);
    }
    EXPECT_TRUE(ok) << GetLastError();
    CloseHandle(overlapped.hEvent);
    return std::string(buffer.data(), ok ? got : 0);
}

class SimSerialRulesTest : public SimFixture {
protected:
    // Adds name and opens it with the program's settings.
    HANDLE AddAndOpen(const std::string& name)
    {
        sim::PortConfig config;
        config.bootMs = 0;
        AddPort(name, config);
        HANDLE port = OpenPort(name);
        EXPECT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
        DCB dcb = ProgramLineSettings();
        EXPECT_TRUE(SetCommState(port, &dcb)) << GetLastError();
        return port;
    }
    // The device's records of one request.
    std::vector<sim::Event> Records(const std::string& name, std::uint32_t code)
    {
        return WithCode(Events(name), code);
    }
};

// ---- WaitCommEvent and SetCommMask ----

enum class During {
    Nothing,       // nothing happens while the wait waits
    ModemAnswers,  // AT<CR> is written: the modem's echo and answer arrive
    WriteDrains,   // AT<CR> is written and goes out on the line
    MaskChanged,   // SetCommMask with the same mask
    SecondWait,    // another WaitCommEvent on the handle
    CancelIo,      // CancelIo on the handle
};

struct WaitCase {
    const char* rule;
    DWORD mask;
    bool eventBefore;  // AT<CR> was written and answered before the wait
    During during;
    // What the wait gives: an error at once, or after pending the events.
    bool pends;
    DWORD error;   // 0: completes successfully
    DWORD events;  // the events it reports
    std::uint32_t status;  // the WAIT_ON_MASK record's status
};

TEST_F(SimSerialRulesTest, WaitCommEventPendsUntilAnEventOfItsMask)
{
    const WaitCase cases[] = {
        {"no mask: the wait is refused with ERROR_INVALID_PARAMETER", 0, false, During::Nothing, false,
         ERROR_INVALID_PARAMETER, 0, kStatusInvalidParameter},
        {"EV_RXCHAR: pends until a byte arrives, then reports EV_RXCHAR", EV_RXCHAR, false,
         During::ModemAnswers, true, 0, EV_RXCHAR, kStatusSuccess},
        {"EV_RXFLAG with EventChar LF: reports the LF of the answer", EV_RXFLAG, false, During::ModemAnswers, true,
         0, EV_RXFLAG, kStatusSuccess},
        {"EV_TXEMPTY: pends until the last byte written has gone", EV_TXEMPTY, false, During::WriteDrains, true,
         0, EV_TXEMPTY, kStatusSuccess},
        {"an event that happened before the wait: reported at once", EV_RXCHAR, true, During::Nothing, false, 0,
         EV_RXCHAR, kStatusSuccess},
        {"EV_CTS | EV_DSR: the lines never change, the wait stays; SetCommMask ends it with 0",
         EV_CTS | EV_DSR, false, During::MaskChanged, true, 0, 0, kStatusSuccess},
        {"SetCommMask ends a pending wait with 0", EV_RXCHAR, false, During::MaskChanged, true, 0, 0,
         kStatusSuccess},
        {"a second wait is refused with ERROR_INVALID_PARAMETER; the first still waits", EV_RXCHAR, false,
         During::SecondWait, true, ERROR_OPERATION_ABORTED, 0, kStatusCancelled},
        {"CancelIo ends the wait with ERROR_OPERATION_ABORTED", EV_RXCHAR, false, During::CancelIo, true,
         ERROR_OPERATION_ABORTED, 0, kStatusCancelled},
    };
    Handle port(AddAndOpen("COM60"));
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_TRUE(PurgeComm(port.get(), PURGE_RXCLEAR | PURGE_TXCLEAR)) << GetLastError();
        DCB dcb = ProgramLineSettings();
        dcb.EvtChar = '\n';
        ASSERT_TRUE(SetCommState(port.get(), &dcb)) << GetLastError();
        ASSERT_TRUE(SetCommMask(port.get(), c.mask)) << GetLastError();
        if (c.eventBefore) {
            ASSERT_TRUE(WriteLine(port.get(), "AT\r").ok);
            ASSERT_TRUE(WaitUntilSent(port.get()));
        }
        ASSERT_TRUE(client_.ClearEvents("COM60", nullptr));
        const std::uint64_t start = sim::ClockNowUs();
        CommEventWait wait(port.get());
        EXPECT_EQ(wait.startedPending(), c.pends);
        if (c.pends) {
            EXPECT_EQ(wait.Wait(200).error, static_cast<DWORD>(WAIT_TIMEOUT)) << "ended with nothing to end it";
        }
        switch (c.during) {
        case During::Nothing: break;
        case During::ModemAnswers:
        case During::WriteDrains: ASSERT_TRUE(WriteLine(port.get(), "AT\r").ok); break;
        case During::MaskChanged: ASSERT_TRUE(SetCommMask(port.get(), c.mask)) << GetLastError(); break;
        case During::SecondWait: {
            CommEventWait second(port.get());
            const CommEventWait::Result refused = second.Wait(kPromptMs);
            EXPECT_FALSE(refused.ok);
            EXPECT_EQ(refused.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            EXPECT_EQ(wait.Wait(100).error, static_cast<DWORD>(WAIT_TIMEOUT)) << "the first wait ended";
            ASSERT_TRUE(CancelIoEx(port.get(), wait.overlapped())) << GetLastError();
            break;
        }
        case During::CancelIo: ASSERT_TRUE(CancelIo(port.get())) << GetLastError(); break;
        }
        const CommEventWait::Result result = wait.Wait(kPromptMs);
        ASSERT_NE(result.error, static_cast<DWORD>(WAIT_TIMEOUT)) << "the wait did not end";
        EXPECT_EQ(result.ok, c.error == 0) << result.error;
        EXPECT_EQ(result.error, c.error);
        if (result.ok) {
            EXPECT_EQ(result.events, c.events);
        }
        if (c.during == During::WriteDrains) {
            // "AT<CR>" takes 3 x 10 bits at 115200 baud.
            EXPECT_GE(sim::ClockNowUs() - start, 260u);
        }

        // The device's log shows the wait with what it reported (after a
        // second wait's refusal).
        const std::vector<sim::Event> waits = Records("COM60", kWaitOnMask);
        ASSERT_EQ(waits.size(), c.during == During::SecondWait ? 2u : 1u);
        const sim::Event& first = waits.back();
        EXPECT_EQ(first.status, c.status) << sim::FormatEvent(first);
        if (first.status == kStatusSuccess) {
            ASSERT_EQ(first.output.size(), 4u) << sim::FormatEvent(first);
            DWORD reported = 0;
            std::memcpy(&reported, first.output.data(), sizeof reported);
            EXPECT_EQ(reported, c.events);
        }
        ASSERT_TRUE(WaitUntilSent(port.get()));
    }
    EXPECT_FALSE(SetCommMask(port.get(), 0x00010000)) << "an event no driver knows was taken";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SimSerialRulesTest, ClosingTheHandleEndsAPendingWait)
{
    HANDLE port = AddAndOpen("COM61");
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR)) << GetLastError();
    {
        CommEventWait wait(port);
        ASSERT_TRUE(wait.startedPending());
        ASSERT_TRUE(CloseHandle(port));
        const CommEventWait::Result result = wait.WaitClosed(kPromptMs);
        ASSERT_NE(result.error, static_cast<DWORD>(WAIT_TIMEOUT)) << "closing left the wait pending";
        EXPECT_EQ(result.status, kStatusCancelled);
    }
    WaitUntilClosed("COM61");
    const std::vector<sim::Event> events = Events("COM61");
    const std::vector<sim::Event> waits = WithCode(events, kWaitOnMask);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].status, kStatusCancelled);
    EXPECT_EQ(events.back().kind, sim::EventKind::Close);
    EXPECT_EQ(Line("COM61").waitMask, 0u) << "closing keeps the event mask";
}

// ---- line settings ----

struct LineControlCase {
    const char* rule;
    std::uint8_t stopBits;  // SERIAL_LINE_CONTROL: 0 one, 1 one and a half, 2 two
    std::uint8_t parity;    // 0 none .. 4 space
    std::uint8_t wordLength;
    std::uint32_t status;
};

TEST_F(SimSerialRulesTest, SetLineControlTakesOnlyWhatAUartCanSend)
{
    const LineControlCase cases[] = {
        {"8 data bits, no parity, 1 stop bit", 0, 0, 8, kStatusSuccess},
        {"5 data bits, 1.5 stop bits", 1, 0, 5, kStatusSuccess},
        {"6 data bits, 2 stop bits", 2, 2, 6, kStatusSuccess},
        {"7 data bits, space parity, 2 stop bits", 2, 4, 7, kStatusSuccess},
        {"4 data bits: below 5", 0, 0, 4, kStatusInvalidParameter},
        {"9 data bits: above 8", 0, 0, 9, kStatusInvalidParameter},
        {"255 data bits", 0, 0, 255, kStatusInvalidParameter},
        {"5 data bits with 2 stop bits", 2, 0, 5, kStatusInvalidParameter},
        {"6 data bits with 1.5 stop bits", 1, 0, 6, kStatusInvalidParameter},
        {"8 data bits with 1.5 stop bits", 1, 0, 8, kStatusInvalidParameter},
        {"a parity beyond space", 0, 5, 8, kStatusInvalidParameter},
        {"a stop-bit setting beyond 2", 3, 0, 8, kStatusInvalidParameter},
    };
    Handle port(AddAndOpen("COM62"));
    for (const LineControlCase& c : cases) {
        SCOPED_TRACE(c.rule);
        const sim::LineState before = Line("COM62");
        ASSERT_TRUE(client_.ClearEvents("COM62", nullptr));
        const Reply reply = Request(port.get(), kSetLineControl, {c.stopBits, c.parity, c.wordLength}, 0);
        EXPECT_EQ(reply.ok, c.status == kStatusSuccess) << reply.error;
        if (!reply.ok) {
            EXPECT_EQ(reply.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
        const sim::LineState after = Line("COM62");
        if (c.status == kStatusSuccess) {
            EXPECT_EQ(after.dataBits, c.wordLength);
            EXPECT_EQ(after.stopBits, c.stopBits);
            EXPECT_EQ(after.parity, c.parity);
        } else {
            EXPECT_EQ(after.dataBits, before.dataBits) << "a refused setting was kept";
            EXPECT_EQ(after.stopBits, before.stopBits);
            EXPECT_EQ(after.parity, before.parity);
        }
        const std::vector<sim::Event> records = Records("COM62", kSetLineControl);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].status, c.status) << sim::FormatEvent(records[0]);
    }
}

struct CommStateCase {
    const char* rule;
    DWORD baud;
    BYTE byteSize;
    BYTE stopBits;
    bool taken;
    std::uint32_t code;  // the request that refuses it
};

TEST_F(SimSerialRulesTest, SetCommStateRefusesSettingsNoLineCanCarry)
{
    const CommStateCase cases[] = {
        {"9600 8N1", 9600, 8, ONESTOPBIT, true, 0},
        {"ByteSize 255", 9600, 255, ONESTOPBIT, false, kSetLineControl},
        {"5 data bits, 2 stop bits", 9600, 5, TWOSTOPBITS, false, kSetLineControl},
        {"7 data bits, 1.5 stop bits", 9600, 7, ONE5STOPBITS, false, kSetLineControl},
        {"baud rate 0", 0, 8, ONESTOPBIT, false, kSetBaudRate},
    };
    Handle port(AddAndOpen("COM63"));
    for (const CommStateCase& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_TRUE(client_.ClearEvents("COM63", nullptr));
        DCB dcb = ProgramLineSettings();
        dcb.BaudRate = c.baud;
        dcb.ByteSize = c.byteSize;
        dcb.StopBits = c.stopBits;
        EXPECT_EQ(SetCommState(port.get(), &dcb) != FALSE, c.taken);
        if (!c.taken) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            const std::vector<sim::Event> refused = Records("COM63", c.code);
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_EQ(refused[0].status, kStatusInvalidParameter) << sim::FormatEvent(refused[0]);
        }
    }
}

// ---- a port just plugged in ----

TEST_F(SimSerialRulesTest, AFreshPortReportsSettingsThatSetCommStateTakesBack)
{
    AddPort("COM64");
    Handle port(OpenPort("COM64"));
    ASSERT_TRUE(port.valid()) << GetLastError();
    DCB fresh{};
    fresh.DCBlength = sizeof fresh;
    ASSERT_TRUE(GetCommState(port.get(), &fresh)) << GetLastError();
    struct Field {
        const char* name;
        DWORD got;
        DWORD expected;
    };
    const Field fields[] = {
        {"BaudRate", fresh.BaudRate, CBR_9600},
        {"ByteSize", fresh.ByteSize, 8},
        {"Parity", fresh.Parity, NOPARITY},
        {"StopBits", fresh.StopBits, ONESTOPBIT},
        {"fDtrControl", fresh.fDtrControl, DTR_CONTROL_ENABLE},
        {"fRtsControl", fresh.fRtsControl, RTS_CONTROL_ENABLE},
        {"fOutxCtsFlow", fresh.fOutxCtsFlow, 0},
        {"fOutX", fresh.fOutX, 0},
        {"fInX", fresh.fInX, 0},
        {"XonChar", static_cast<BYTE>(fresh.XonChar), 0x11},
        {"XoffChar", static_cast<BYTE>(fresh.XoffChar), 0x13},
    };
    for (const Field& field : fields) EXPECT_EQ(field.got, field.expected) << field.name;
    const sim::LineState line = Line("COM64");
    EXPECT_TRUE(line.dtr && line.rts) << "an open raises DTR and RTS as the settings say";

    ASSERT_TRUE(SetCommState(port.get(), &fresh)) << "the port's own settings were refused: " << GetLastError();
    DCB again{};
    again.DCBlength = sizeof again;
    ASSERT_TRUE(GetCommState(port.get(), &again)) << GetLastError();
    EXPECT_EQ(std::memcmp(&again, &fresh, sizeof fresh), 0) << "the settings changed on their way back";
    COMMTIMEOUTS timeouts{1, 1, 1, 1, 1};
    ASSERT_TRUE(GetCommTimeouts(port.get(), &timeouts)) << GetLastError();
    EXPECT_EQ(timeouts.ReadIntervalTimeout + timeouts.ReadTotalTimeoutConstant +
                  timeouts.WriteTotalTimeoutConstant,
              0u)
        << "a fresh port has no time-outs";
}

// ---- writes on the line ----

struct WireCase {
    const char* rule;
    DWORD baud;
    BYTE byteSize;
    BYTE parity;
    BYTE stopBits;
    std::size_t bytes;
    std::uint64_t sendingUs;  // bytes x (start + data + parity + stop bits) / baud, rounded up
};

TEST_F(SimSerialRulesTest, AWriteTakesItsTimeOnTheLineAndTheOutputQueueCountsWhatIsLeft)
{
    const WireCase cases[] = {
        {"115200 8N1: 10 bits a byte", 115200, 8, NOPARITY, ONESTOPBIT, 3, 261},
        {"9600 8N1: 10 bits a byte", 9600, 8, NOPARITY, ONESTOPBIT, 32, 33334},
        {"9600 7E2: 11 bits a byte", 9600, 7, EVENPARITY, TWOSTOPBITS, 32, 36667},
        {"1200 5N1.5: 7.5 bits a byte", 1200, 5, NOPARITY, ONE5STOPBITS, 16, 100000},
        {"300 8O1: 11 bits a byte", 300, 8, ODDPARITY, ONESTOPBIT, 8, 293334},
    };
    Handle port(AddAndOpen("COM65"));
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.rule);
        DCB dcb = ProgramLineSettings();
        dcb.BaudRate = c.baud;
        dcb.ByteSize = c.byteSize;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stopBits;
        ASSERT_TRUE(SetCommState(port.get(), &dcb)) << GetLastError();
        ASSERT_TRUE(SetCommMask(port.get(), EV_TXEMPTY)) << GetLastError();
        ASSERT_TRUE(client_.ClearEvents("COM65", nullptr));
        CommEventWait drained(port.get());
        ASSERT_TRUE(drained.startedPending());
        const std::uint64_t start = sim::ClockNowUs();
        // Completes at once into the bridge's buffer.
        const Reply written = WriteLine(port.get(), std::string(c.bytes, 'x'));
        ASSERT_TRUE(written.ok) << written.error;
        EXPECT_EQ(written.bytes, c.bytes);
        ASSERT_TRUE(WaitUntilSent(port.get()));
        const CommEventWait::Result result = drained.Wait(kPromptMs);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.events, static_cast<DWORD>(EV_TXEMPTY));
        EXPECT_GE(sim::ClockNowUs() - start, c.sendingUs) << "the output drained before its time";

        // The log: the write, the bytes the modem heard as they arrived (the
        // last one sendingUs after the write) and, at every look at the
        // queues, the output queue holding what had not arrived yet: what
        // had not arrived by the record before the look, at most, and what
        // had not arrived by the look's own record, at least.
        const std::vector<sim::Event> events = Events("COM65");
        const sim::Event* write = nullptr;
        const sim::Event* lastHeard = nullptr;
        std::size_t heard = 0;
        std::size_t heardBefore = 0;  // by the last record other than the modem's
        int looks = 0;
        for (const sim::Event& event : events) {
            if (event.kind == sim::EventKind::Write) write = &event;
            if (event.kind == sim::EventKind::Heard) {
                heard += event.inputLength;
                lastHeard = &event;
                continue;
            }
            if (write && event.code == kGetCommStatus && event.output.size() >= kOutQueueOffset + 4) {
                std::uint32_t outQueue = 0;
                std::memcpy(&outQueue, event.output.data() + kOutQueueOffset, sizeof outQueue);
                EXPECT_LE(outQueue, c.bytes - heardBefore) << sim::FormatEvent(event);
                EXPECT_GE(outQueue, c.bytes - heard) << sim::FormatEvent(event);
                ++looks;
            }
            if (event.kind != sim::EventKind::Modem) heardBefore = heard;
        }
        ASSERT_TRUE(write && lastHeard);
        EXPECT_EQ(heard, c.bytes);
        EXPECT_GT(looks, 0);
        // The device's own clock: the last byte arrives sendingUs after the
        // transmission began, just before the write was recorded.
        EXPECT_LE(lastHeard->timeUs - write->timeUs, c.sendingUs);
        EXPECT_GE(lastHeard->timeUs - write->timeUs + 1000u, c.sendingUs);
        ASSERT_TRUE(PurgeComm(port.get(), PURGE_RXCLEAR)) << GetLastError();
    }
}

TEST_F(SimSerialRulesTest, AWriteLargerThanTheBufferWaitsForRoomOrItsTimeOut)
{
    Handle port(AddAndOpen("COM66"));
    // 115200 8N1: 5000 bytes, of which 4096 fit at once; the rest waits for
    // room, about 78 ms of sending.
    const Reply large = WriteLine(port.get(), std::string(5000, 'x'));
    ASSERT_TRUE(large.ok) << large.error;
    EXPECT_EQ(large.bytes, 5000u);
    ASSERT_TRUE(WaitUntilSent(port.get()));

    // 1200 baud with a write time-out of 50 ms: only what fits gets written.
    DCB slow = ProgramLineSettings();
    slow.BaudRate = CBR_1200;
    ASSERT_TRUE(SetCommState(port.get(), &slow)) << GetLastError();
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 50};
    ASSERT_TRUE(SetCommTimeouts(port.get(), &timeouts)) << GetLastError();
    const std::uint64_t start = sim::ClockNowUs();
    const Reply cut = WriteLine(port.get(), std::string(5000, 'x'));
    EXPECT_GE(sim::ClockNowUs() - start, 50000u);
    // Windows reports a write cut short by its time-out as success with
    // fewer bytes, Wine 8 as ERROR_TIMEOUT (with the bytes all the same).
    EXPECT_TRUE(cut.ok || cut.error == ERROR_TIMEOUT) << cut.error;
    EXPECT_GE(cut.bytes, 4096u);
    EXPECT_LT(cut.bytes, 5000u);
    EXPECT_GT(Queues(port.get()).cbOutQue, 0u);
    ASSERT_TRUE(PurgeComm(port.get(), PURGE_TXCLEAR)) << GetLastError();
    EXPECT_EQ(Queues(port.get()).cbOutQue, 0u) << "a purge leaves bytes to send";
}

// ---- the modem's command parser ----

struct CommandCase {
    const char* rule;
    const char* sent;
    const char* answer;  // the echo (while it is on) and the answer
};

TEST_F(SimSerialRulesTest, TheModemFindsAtInNoiseAndAnswersBasicCommands)
{
    const CommandCase cases[] = {
        {"noise without a CR is echoed", "xyz", "xyz"},
        {"AT after noise is answered", "AT\r", "AT\r\r\nOK\r\n"},
        {"noise in the same line is dropped up to the AT", "noise at\r", "noise at\r\r\nOK\r\n"},
        {"a line without AT gets no answer", "hello\r", "hello\r"},
        {"ATZ resets and answers OK", "ATZ\r", "ATZ\r\r\nOK\r\n"},
        {"ATE0 turns the echo off, after echoing itself", "ATE0\r", "ATE0\r\r\nOK\r\n"},
        {"no echo now", "AT\r", "\r\nOK\r\n"},
        {"ATZ turns the echo on again", "ATZ\r", "\r\nOK\r\n"},
        {"echo is on after ATZ", "AT\r", "AT\r\r\nOK\r\n"},
        {"ATE0 again", "ATE0\r", "ATE0\r\r\nOK\r\n"},
        {"AT&F restores the factory settings", "AT&F\r", "\r\nOK\r\n"},
        {"echo is on after AT&F", "AT\r", "AT\r\r\nOK\r\n"},
        {"an init string of basic commands", "ATE0V1Q0X4&C1&D2S0=0\r", "ATE0V1Q0X4&C1&D2S0=0\r\r\nOK\r\n"},
        {"ATE1 turns the echo on", "ATE1\r", "\r\nOK\r\n"},
        {"any other basic command is OK", "ATI\r", "ATI\r\r\nOK\r\n"},
        {"an S register query", "ATS7?\r", "ATS7?\r\r\nOK\r\n"},
        {"an unknown extended command is an ERROR", "AT+CSQ\r", "AT+CSQ\r\r\nERROR\r\n"},
        {"E2 is no echo setting: ERROR, the echo stays on", "ATE2\r", "ATE2\r\r\nERROR\r\n"},
        {"a command line split across writes", "A", "A"},
        {"... ends at its CR", "T\r", "T\r\r\nOK\r\n"},
    };
    Handle port(AddAndOpen("COM67"));
    std::string allSent;
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_TRUE(WriteLine(port.get(), c.sent).ok);
        ASSERT_TRUE(WaitUntilSent(port.get()));
        EXPECT_EQ(sim::LineText(Text(ReadNow(port.get()))), sim::LineText(Text(c.answer)));
        allSent += c.sent;
    }
    // The log shows what the modem heard, in the order it arrived.
    std::string heard;
    for (const sim::Event& event : Events("COM67")) {
        if (event.kind == sim::EventKind::Heard) heard += AsText(event.input);
    }
    EXPECT_EQ(sim::LineText(Text(heard)), sim::LineText(Text(allSent)));
}

TEST_F(SimSerialRulesTest, NoiseLeftBeforeTheLastCloseDoesNotHideTheNextCommand)
{
    {
        Handle port(AddAndOpen("COM68"));
        ASSERT_TRUE(WriteLine(port.get(), "xyz").ok);
        ASSERT_TRUE(WaitUntilSent(port.get()));
        EXPECT_EQ(ReadNow(port.get()), "xyz");
    }
    WaitUntilClosed("COM68");
    Handle port(OpenPort("COM68"));
    ASSERT_TRUE(port.valid()) << GetLastError();
    ASSERT_TRUE(WriteLine(port.get(), "AT\r").ok);
    ASSERT_TRUE(WaitUntilSent(port.get()));
    EXPECT_EQ(sim::LineText(Text(ReadNow(port.get()))), "AT<CR><CR><LF>OK<CR><LF>");
}

}  // namespace
}  // namespace simtest
