// The simulated USB UART seen through real COM port handles: exclusive opens,
// line settings, register requests, the GPIO model and the record.
#include "sim_test_fixture.h"

namespace simtest {
namespace {

// The serial driver interface's baud-rate request.
constexpr std::uint32_t kSerialSetBaudRate = (0x1Bu << 16) | (1u << 2);

// Joins each event's formatted text with a newline, so a failing expectation can print the whole
// record after its message.
std::string Log(const std::vector<sim::Event>& events)
{
    std::string text;
    for (const sim::Event& event : events) text += sim::FormatEvent(event) + "\n";
    return text;
}

// Gives the tests a name of their own; port setup, handles and client calls all come from
// SimFixture.
class SimPortTest : public SimFixture {};

TEST_F(SimPortTest, SecondOpenIsRefusedAndDoesNotDisturbTheOwner)
{
    AddPort("COM12");
    Handle owner(OpenPort("COM12"));
    ASSERT_TRUE(owner.valid()) << GetLastError();
    // The owner sets the line before the intruder tries, so the later 115200 check shows that the
    // refused request left the settings alone.
    DCB dcb = ProgramLineSettings();
    ASSERT_TRUE(SetCommState(owner.get(), &dcb)) << GetLastError();

    {
        // The platform may hand out a handle although the device refused the
        // open; then every request on it is refused.
        Handle intruder(OpenPort("COM12"));
        // Read right after the open, before any later call can overwrite the last error, because
        // the else branch needs the open's own error.
        DWORD openError = GetLastError();
        if (intruder.valid()) {
            DCB other = ProgramLineSettings();
            // A different rate, so the owner's 115200 check below would fail if the intruder's
            // request had been taken.
            other.BaudRate = 9600;
            EXPECT_FALSE(SetCommState(intruder.get(), &other));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            Reply read = Request(intruder.get(), KELVSIM_REG_READ_BLOCK, BlockRequest(16, 0, 1), 2);
            EXPECT_FALSE(read.ok);
            EXPECT_EQ(read.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        } else {
            EXPECT_EQ(openError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        }
    }  // the intruder's handle closes here

    // The owner keeps the port and its settings.
    EXPECT_EQ(ReadBlock(owner.get(), 16, 1), 0x0003);
    // Line state comes from the simulator rather than through the handle, so it shows what the
    // device holds.
    sim::LineState line = Line("COM12");
    EXPECT_TRUE(line.open);
    EXPECT_EQ(line.ownerProcessId, GetCurrentProcessId());
    EXPECT_EQ(line.baud, 115200u);

    owner.Reset();
    // The port admits one owner at a time. Waiting for the close keeps the next open from being
    // refused the way the intruder's was.
    WaitUntilClosed("COM12");
    Handle next(OpenPort("COM12"));
    ASSERT_TRUE(next.valid());
    EXPECT_EQ(ReadBlock(next.get(), 16, 1), 0x0003);

    // The expected order is: owner opens (true), intruder opens as non-owner (false), intruder
    // closes (false), owner closes (true), next opens (true). Next is still open here, so there
    // are three opens and two closes.
    std::vector<sim::Event> events = Events("COM12");
    std::vector<bool> opens;
    std::vector<bool> closes;
    for (const sim::Event& event : events) {
        if (event.kind == sim::EventKind::Open) opens.push_back(event.owner);
        if (event.kind == sim::EventKind::Close) closes.push_back(event.owner);
    }
    EXPECT_EQ(opens, (std::vector<bool>{true, false, true})) << Log(events);
    EXPECT_EQ(closes, (std::vector<bool>{false, true})) << Log(events);
}

TEST_F(SimPortTest, LineSettingsAreKeptAsTheSerialRequestsLeaveThem)
{
    // dtrControl and rtsControl are the DCB modes to request; dtr and rts are the line levels
    // those modes should leave.
    struct Case {
        const char* what;
        DWORD baud;
        BYTE dataBits, parity, stopBits;
        unsigned char dtrControl, rtsControl;
        bool dtr, rts;
    };
    const Case cases[] = {
        {"the program's 115200 8N1, both lines disabled", 115200, 8, NOPARITY, ONESTOPBIT,
         DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, false, false},
        {"9600 7E2, both lines enabled", 9600, 7, EVENPARITY, TWOSTOPBITS, DTR_CONTROL_ENABLE,
         RTS_CONTROL_ENABLE, true, true},
        {"57600 8O1, DTR only", 57600, 8, ODDPARITY, ONESTOPBIT, DTR_CONTROL_ENABLE,
         RTS_CONTROL_DISABLE, true, false},
    };
    AddPort("COM21");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass opens afresh, so it first waits for the previous pass's handle, closed at the
        // end of the loop body, to be released.
        WaitUntilClosed("COM21");
        Handle port(OpenPort("COM21"));
        ASSERT_TRUE(port.valid()) << GetLastError();
        // Starts from the program's settings and overwrites only the fields a case varies.
        DCB dcb = ProgramLineSettings();
        dcb.BaudRate = c.baud;
        dcb.ByteSize = c.dataBits;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stopBits;
        // The DCB's DTR and RTS control fields are two bits wide, so the mask keeps the value in
        // range for the bitfield.
        dcb.fDtrControl = c.dtrControl & 3u;
        dcb.fRtsControl = c.rtsControl & 3u;
        ASSERT_TRUE(SetCommState(port.get(), &dcb)) << GetLastError();
        // The fields in order are read interval, read multiplier, read constant, write multiplier
        // and write constant. Distinct values make any swapped field show.
        COMMTIMEOUTS timeouts = {MAXDWORD, 1, 2, 3, 4};
        ASSERT_TRUE(SetCommTimeouts(port.get(), &timeouts)) << GetLastError();
        ASSERT_TRUE(SetCommMask(port.get(), EV_RXCHAR | EV_DSR)) << GetLastError();

        sim::LineState line = Line("COM21");
        EXPECT_EQ(line.baud, c.baud);
        EXPECT_EQ(line.dataBits, c.dataBits);
        EXPECT_EQ(line.parity, c.parity);
        EXPECT_EQ(line.stopBits, c.stopBits);
        EXPECT_EQ(line.dtr, c.dtr);
        EXPECT_EQ(line.rts, c.rts);
        // The DTR control mode sits in the low two bits of the recorded handshake word, so only
        // those bits are compared with the case's mode.
        EXPECT_EQ(line.controlHandShake & 3u, c.dtrControl);
        EXPECT_EQ(line.readIntervalTimeout, MAXDWORD);
        EXPECT_EQ(line.readTotalTimeoutMultiplier, 1u);
        EXPECT_EQ(line.readTotalTimeoutConstant, 2u);
        EXPECT_EQ(line.writeTotalTimeoutMultiplier, 3u);
        EXPECT_EQ(line.writeTotalTimeoutConstant, 4u);
        EXPECT_EQ(line.waitMask, static_cast<std::uint32_t>(EV_RXCHAR | EV_DSR));

        // Reading the settings back goes through the device's answers.
        DCB back{};
        back.DCBlength = sizeof back;
        ASSERT_TRUE(GetCommState(port.get(), &back)) << GetLastError();
        EXPECT_EQ(back.BaudRate, c.baud);
        EXPECT_EQ(back.ByteSize, c.dataBits);
        EXPECT_EQ(back.Parity, c.parity);
        EXPECT_EQ(back.StopBits, c.stopBits);
        COMMTIMEOUTS timeoutsBack{};
        ASSERT_TRUE(GetCommTimeouts(port.get(), &timeoutsBack)) << GetLastError();
        EXPECT_EQ(timeoutsBack.ReadTotalTimeoutConstant, 2u);
    }
    // Each case's requests are recorded with their bytes: the first case's
    // baud rate request carries 115200 little-endian.
    std::vector<sim::Event> bauds = WithCode(Events("COM21"), kSerialSetBaudRate);
    // Within the loop, only SetCommState issues a baud request, one per pass, so there is exactly
    // one per case.
    ASSERT_EQ(bauds.size(), std::size(cases));
    // 115200 is 0x0001C200, which little-endian is 00 C2 01 00.
    EXPECT_EQ(bauds[0].input, (std::vector<std::uint8_t>{0x00, 0xC2, 0x01, 0x00}));
    EXPECT_EQ(bauds[0].status, 0u);
}

TEST_F(SimPortTest, ClosingTheOwnerDropsDtrAndRts)
{
    AddPort("COM22");
    {
        Handle port(OpenPort("COM22"));
        ASSERT_TRUE(port.valid());
        ASSERT_TRUE(EscapeCommFunction(port.get(), SETDTR));
        ASSERT_TRUE(EscapeCommFunction(port.get(), SETRTS));
        EXPECT_TRUE(Line("COM22").dtr);
        EXPECT_TRUE(Line("COM22").rts);
    }
    WaitUntilClosed("COM22");
    EXPECT_FALSE(Line("COM22").dtr);
    EXPECT_FALSE(Line("COM22").rts);
}

TEST_F(SimPortTest, RegistersRoundTripThroughBothRequestForms)
{
    AddPort("COM23");
    Handle port(OpenPort("COM23"));
    ASSERT_TRUE(port.valid());

    EXPECT_EQ(ReadBlock(port.get(), 0x40, 2), 0) << "unset registers read 0";
    ASSERT_TRUE(WriteBlock(port.get(), 0x40, 0xBEEF, 2));
    EXPECT_EQ(ReadBlock(port.get(), 0x40, 2), 0xBEEF);
    // The same register number in block 3 still reads 0, so blocks do not share storage.
    EXPECT_EQ(ReadBlock(port.get(), 0x40, 3), 0) << "blocks are separate";

    // A wide register number carries the block in its high byte.
    ASSERT_TRUE(Request(port.get(), KELVSIM_REG_WRITE_WIDE, WideRequest(0x0241, 0x1234), 0).ok);
    Reply wide = Request(port.get(), KELVSIM_REG_READ_WIDE, WideRequest(0x0241, 0), 2);
    ASSERT_TRUE(wide.ok) << wide.error;
    EXPECT_EQ(wide.bytes, 2u);
    // The value comes back little-endian: 0x1234 as 34 12.
    EXPECT_EQ(wide.output, (std::vector<std::uint8_t>{0x34, 0x12}));
    EXPECT_EQ(ReadBlock(port.get(), 0x41, 2), 0x1234);

    // A read answers exactly two bytes, even into a larger buffer.
    Reply large = Request(port.get(), KELVSIM_REG_READ_BLOCK, BlockRequest(0x40, 0, 2), 8);
    ASSERT_TRUE(large.ok);
    EXPECT_EQ(large.bytes, 2u);

    // What the device holds is what the control device peeks.
    std::string error;
    // The peek asks for block 2, register 0x40, the value written through the block form above.
    EXPECT_EQ(client_.PeekRegister("COM23", 2, 0x40, &error), std::optional<std::uint16_t>(0xBEEF));
}

TEST_F(SimPortTest, ChipRegisterAnswersTheConfiguredValue)
{
    // Each pass configures the port anew. Register 16 of block 1 must answer the configured word,
    // and so must wide register 0x0110, which names the same block and register.
    for (std::uint16_t chip : {std::uint16_t{0x0003}, std::uint16_t{0x0103}, std::uint16_t{0x0000}}) {
        SCOPED_TRACE(chip);
        sim::PortConfig config;
        config.chip = chip;
        AddPort("COM24", config);
        Handle port(OpenPort("COM24"));
        ASSERT_TRUE(port.valid());
        EXPECT_EQ(ReadBlock(port.get(), 16, 1), chip);
        Reply wide = Request(port.get(), KELVSIM_REG_READ_WIDE, WideRequest(0x0110, 0), 2);
        ASSERT_TRUE(wide.ok);
        // Low byte first, matching the other wide reads.
        EXPECT_EQ(wide.output, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(chip & 0xFF),
                                                          static_cast<std::uint8_t>(chip >> 8)}));
        // The port is closed and removed so the next pass can add COM24 with a new config; added_
        // is emptied because this port is already gone.
        port.Reset();
        WaitUntilClosed("COM24");
        std::string error;
        ASSERT_TRUE(client_.RemovePort("COM24", &error)) << error;
        added_.clear();
    }
}

TEST_F(SimPortTest, RequestsWithShortBuffersAreRefused)
{
    struct Case {
        const char* what;
        DWORD code;
        DWORD inputSize;
        DWORD outputSize;
        DWORD error;
    };
    const Case cases[] = {
        {"block read, 5 input bytes", KELVSIM_REG_READ_BLOCK, 5, 2, ERROR_INVALID_PARAMETER},
        {"block read, 1 output byte", KELVSIM_REG_READ_BLOCK, 6, 1, ERROR_INSUFFICIENT_BUFFER},
        {"block write, 5 input bytes", KELVSIM_REG_WRITE_BLOCK, 5, 0, ERROR_INVALID_PARAMETER},
        {"wide read, 3 input bytes", KELVSIM_REG_READ_WIDE, 3, 2, ERROR_INVALID_PARAMETER},
        {"wide read, no output", KELVSIM_REG_READ_WIDE, 4, 0, ERROR_INSUFFICIENT_BUFFER},
        {"wide write, 3 input bytes", KELVSIM_REG_WRITE_WIDE, 3, 0, ERROR_INVALID_PARAMETER},
    };
    AddPort("COM25");
    Handle port(OpenPort("COM25"));
    ASSERT_TRUE(port.valid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every request names register 0x1B of block 0 with value 0x2C.
        std::vector<std::uint8_t> input = c.code == KELVSIM_REG_READ_WIDE || c.code == KELVSIM_REG_WRITE_WIDE
                                              ? WideRequest(0x001B, 0x2C)
                                              : BlockRequest(0x1B, 0x2C, 0);
        // Each case is one byte short of what working requests use: six bytes for the block form,
        // four for the wide form and a two-byte output for reads.
        input.resize(c.inputSize);
        Reply reply = Request(port.get(), c.code, input, c.outputSize);
        EXPECT_FALSE(reply.ok);
        // The expected errors are ERROR_INVALID_PARAMETER for short input and
        // ERROR_INSUFFICIENT_BUFFER for short output.
        EXPECT_EQ(reply.error, c.error);
    }
    // Both write cases were refused, so 0x2C never reached register 0x1B of block 0.
    EXPECT_EQ(ReadBlock(port.get(), 0x1B, 0), 0) << "a refused write changes nothing";
}

TEST_F(SimPortTest, GpioPinsFollowDirectionSetAndClear)
{
    AddPort("COM26");
    Handle port(OpenPort("COM26"));
    ASSERT_TRUE(port.valid());
    std::string error;
    // All six pins start as inputs and read high, 0x3F.
    EXPECT_EQ(client_.PinLevels("COM26", &error), std::optional<std::uint8_t>(0x3F))
        << "inputs read high";

    // The modem reset: GPIO 2, 3 and 5 become outputs (latch low), then
    // GPIO 2 is driven high, low and high.
    struct Step {
        std::uint8_t reg;
        std::uint16_t value;
        std::uint8_t pins;
    };
    // Traced: direction 0x2C makes GPIO 2, 3 and 5 outputs with the latch low, so 0x3F becomes
    // 0x13. Set 0x04 drives GPIO 2 high, giving 0x17. Clear 0x04 drops it back to 0x13, and set
    // again gives 0x17.
    const Step steps[] = {{27, 0x2C, 0x13}, {29, 0x04, 0x17}, {30, 0x04, 0x13}, {29, 0x04, 0x17}};
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.reg));
        ASSERT_TRUE(WriteBlock(port.get(), step.reg, step.value, 0));
        // Register 31 of block 0 reads the pin levels left by each write.
        EXPECT_EQ(ReadBlock(port.get(), 31, 0), step.pins);
    }
    EXPECT_EQ(ReadBlock(port.get(), 27, 0), 0x2C);
    EXPECT_EQ(ReadBlock(port.get(), 29, 0), 0x04) << "the set register reads the latch";

    // Each write's record carries the levels it left.
    std::vector<sim::Event> writes = WithCode(Events("COM26"), KELVSIM_REG_WRITE_BLOCK);
    ASSERT_EQ(writes.size(), std::size(steps));
    for (std::size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i].pins, steps[i].pins);

    // The diagram must name the pin that moved and show each write as register=value in hex.
    std::string diagram = sim::RenderTimingDiagram(Events("COM26"));
    for (const char* label : {"GPIO2", "27=2C", "29=04", "30=04"})
        EXPECT_NE(diagram.find(label), std::string::npos) << label << " missing from\n" << diagram;
}

TEST_F(SimPortTest, RecordKeepsOrderProcessAndTimes)
{
    AddPort("COM27");
    // Taken before the open, so every recorded time must fall at or after it.
    const std::uint64_t before = sim::ClockNowUs();
    {
        Handle port(OpenPort("COM27"));
        ASSERT_TRUE(port.valid());
        ASSERT_TRUE(WriteBlock(port.get(), 27, 0x2C, 0));
        // The pause puts a known gap between the write and the read, checked in microseconds
        // below.
        Sleep(50);
        ASSERT_EQ(ReadBlock(port.get(), 16, 1), 3);
    }
    WaitUntilClosed("COM27");
    const std::uint64_t after = sim::ClockNowUs();

    std::vector<sim::Event> events = Events("COM27");
    // The record must hold four entries: open, write, read, close.
    ASSERT_EQ(events.size(), 4u) << Log(events);
    EXPECT_EQ(events[0].kind, sim::EventKind::Open);
    EXPECT_EQ(events[1].code, KELVSIM_REG_WRITE_BLOCK);
    EXPECT_EQ(events[1].input, BlockRequest(27, 0x2C, 0));
    // A write returns no bytes, so its recorded output is empty.
    EXPECT_TRUE(events[1].output.empty());
    EXPECT_EQ(events[2].code, KELVSIM_REG_READ_BLOCK);
    // The chip word 0x0003, low byte first.
    EXPECT_EQ(events[2].output, (std::vector<std::uint8_t>{0x03, 0x00}));
    EXPECT_EQ(events[3].kind, sim::EventKind::Close);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Sequence numbers run on from the open with no gaps, and every entry belongs to this
        // process as owner.
        EXPECT_EQ(events[i].sequence, events[0].sequence + i);
        EXPECT_EQ(events[i].processId, GetCurrentProcessId());
        EXPECT_TRUE(events[i].owner);
        EXPECT_GE(events[i].timeUs, before);
        EXPECT_LE(events[i].timeUs, after);
        if (i > 0) {
            EXPECT_GE(events[i].timeUs, events[i - 1].timeUs);
        }
    }
    // 50 ms is 50000 microseconds, so the write-to-read gap must be at least that.
    EXPECT_GE(events[2].timeUs - events[1].timeUs, 50000u) << "the 50 ms pause shows in the times";

    std::string error;
    // Clearing must empty this port's record.
    ASSERT_TRUE(client_.ClearEvents("COM27", &error)) << error;
    EXPECT_TRUE(Events("COM27").empty());
}

TEST_F(SimPortTest, FullRecordKeepsTheNewestEntries)
{
    AddPort("COM28");
    Handle port(OpenPort("COM28"));
    ASSERT_TRUE(port.valid());
    const unsigned extra = 10;
    // Each write adds one entry on top of the open. So capacity + extra + 1 entries go in, and the
    // oldest extra + 1 are overwritten.
    for (unsigned i = 0; i < KELVSIM_RECORD_CAPACITY + extra; ++i)
        ASSERT_TRUE(WriteBlock(port.get(), 0x50, static_cast<std::uint16_t>(i), 3));
    std::vector<sim::Event> events = Events("COM28");
    ASSERT_EQ(events.size(), static_cast<std::size_t>(KELVSIM_RECORD_CAPACITY));
    // The open and the oldest writes were overwritten; the newest write is last.
    EXPECT_EQ(events.front().sequence, extra + 1u);
    // The loop counts from 0, so the last write carried the value capacity + extra - 1.
    EXPECT_EQ(events.back().input, BlockRequest(0x50, static_cast<std::uint16_t>(KELVSIM_RECORD_CAPACITY + extra - 1), 3));
}

}  // namespace
}  // namespace simtest
