// The behaviours a simulated port can be switched to while it is open.
#include "sim_test_fixture.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace simtest {
namespace {

constexpr DWORD kStatusCancelled = 0xC0000120;
constexpr DWORD kStatusDeviceRemoved = 0xC00002B6;

class SimBehaviourTest : public SimFixture {
protected:
    // Adds name in normal mode and opens it.
    HANDLE AddAndOpen(const std::string& name)
    {
        AddPort(name);
        HANDLE port = OpenPort(name);
        EXPECT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
        return port;
    }
};

TEST_F(SimBehaviourTest, RefuseFailsRegisterRequestsLikeAPlainSerialPort)
{
    Handle port(AddAndOpen("COM31"));
    SetMode("COM31", sim::Mode::Refuse);
    const DWORD codes[] = {KELVSIM_REG_READ_BLOCK, KELVSIM_REG_WRITE_BLOCK, KELVSIM_REG_READ_WIDE,
                           KELVSIM_REG_WRITE_WIDE};
    for (DWORD code : codes) {
        SCOPED_TRACE(sim::ControlCodeName(code));
        Reply reply = Request(port.get(), code, BlockRequest(27, 0x2C, 0), 2);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.error, static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    }
    // It is still a serial port.
    DCB dcb = ProgramLineSettings();
    EXPECT_TRUE(SetCommState(port.get(), &dcb)) << GetLastError();
    std::string error;
    EXPECT_EQ(client_.PeekRegister("COM31", 0, 27, &error), std::optional<std::uint16_t>(0));

    SetMode("COM31", sim::Mode::Normal);
    EXPECT_EQ(ReadBlock(port.get(), 16, 1), 3) << "switching back takes effect at once";
}

TEST_F(SimBehaviourTest, DelayCompletesRegisterRequestsLater)
{
    Handle port(AddAndOpen("COM32"));
    SetMode("COM32", sim::Mode::Delay, 300);

    const std::uint64_t start = sim::ClockNowUs();
    PendingRequest write(port.get(), KELVSIM_REG_WRITE_BLOCK, BlockRequest(27, 0x2C, 0), 0);
    EXPECT_TRUE(write.startedPending());
    std::string error;
    EXPECT_EQ(client_.PeekRegister("COM32", 0, 27, &error), std::optional<std::uint16_t>(0))
        << "the write takes effect when it completes";
    Reply written = write.Wait(10000);
    EXPECT_TRUE(written.ok) << written.error;
    EXPECT_GE(sim::ClockNowUs() - start, 300000u);
    EXPECT_EQ(client_.PeekRegister("COM32", 0, 27, &error), std::optional<std::uint16_t>(0x2C));

    PendingRequest read(port.get(), KELVSIM_REG_READ_BLOCK, BlockRequest(16, 0, 1), 2);
    EXPECT_TRUE(read.startedPending());
    Reply reply = read.Wait(10000);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.output, (std::vector<std::uint8_t>{0x03, 0x00}));

    // Serial requests are not delayed.
    DCB dcb = ProgramLineSettings();
    EXPECT_TRUE(SetCommState(port.get(), &dcb)) << GetLastError();

    // The record shows each request when it was answered, with its bytes.
    std::vector<sim::Event> reads = WithCode(Events("COM32"), KELVSIM_REG_READ_BLOCK);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].input, BlockRequest(16, 0, 1));
    EXPECT_EQ(reads[0].output, (std::vector<std::uint8_t>{0x03, 0x00}));
    EXPECT_GE(reads[0].timeUs - start, 600000u);
}

TEST_F(SimBehaviourTest, NeverCompletesUntilCancelled)
{
    Handle port(AddAndOpen("COM33"));
    SetMode("COM33", sim::Mode::Never);

    PendingRequest write(port.get(), KELVSIM_REG_WRITE_BLOCK, BlockRequest(29, 0x04, 0), 0);
    ASSERT_TRUE(write.startedPending());
    Reply early = write.Wait(300);
    EXPECT_EQ(early.error, static_cast<DWORD>(WAIT_TIMEOUT)) << "still pending after 300 ms";

    ASSERT_TRUE(CancelIoEx(port.get(), write.overlapped())) << GetLastError();
    Reply cancelled = write.Wait(10000);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));

    std::string error;
    EXPECT_EQ(client_.PeekRegister("COM33", 0, 29, &error), std::optional<std::uint16_t>(0))
        << "a cancelled write changes nothing";
    std::vector<sim::Event> writes = WithCode(Events("COM33"), KELVSIM_REG_WRITE_BLOCK);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].status, kStatusCancelled);
}

TEST_F(SimBehaviourTest, PendingRequestsEndWhenThePortIsRemoved)
{
    Handle port(AddAndOpen("COM34"));
    SetMode("COM34", sim::Mode::Never);
    PendingRequest read(port.get(), KELVSIM_REG_READ_BLOCK, BlockRequest(16, 0, 1), 2);
    ASSERT_TRUE(read.startedPending());

    std::string error;
    ASSERT_TRUE(client_.RemovePort("COM34", &error)) << error;
    added_.clear();
    Reply reply = read.Wait(10000);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(OpenPort("COM34"), INVALID_HANDLE_VALUE) << "the name is gone";
}

TEST_F(SimBehaviourTest, FailingSetupRequestsFailTheirCall)
{
    struct Case {
        sim::Mode mode;
        bool commStateWorks;
        bool timeoutsWork;
    };
    const Case cases[] = {
        {sim::Mode::FailCommState, false, true},
        {sim::Mode::FailTimeouts, true, false},
        {sim::Mode::Normal, true, true},
    };
    Handle port(AddAndOpen("COM35"));
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::ModeName(c.mode));
        SetMode("COM35", c.mode);
        DCB dcb = ProgramLineSettings();
        EXPECT_EQ(SetCommState(port.get(), &dcb) != FALSE, c.commStateWorks);
        COMMTIMEOUTS timeouts = ProgramTimeouts();
        EXPECT_EQ(SetCommTimeouts(port.get(), &timeouts) != FALSE, c.timeoutsWork);
        // Register requests are unaffected.
        EXPECT_EQ(ReadBlock(port.get(), 16, 1), 3);
    }
}

TEST_F(SimBehaviourTest, VanishFailsEverythingAndHidesTheName)
{
    Handle port(AddAndOpen("COM36"));
    SetMode("COM36", sim::Mode::Vanish);

    Reply read = Request(port.get(), KELVSIM_REG_READ_BLOCK, BlockRequest(16, 0, 1), 2);
    EXPECT_FALSE(read.ok);
    DCB dcb = ProgramLineSettings();
    EXPECT_FALSE(SetCommState(port.get(), &dcb));
    Handle again(OpenPort("COM36"));
    EXPECT_FALSE(again.valid()) << "an unplugged port does not open";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    std::vector<sim::Event> reads = WithCode(Events("COM36"), KELVSIM_REG_READ_BLOCK);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].status, kStatusDeviceRemoved);

    // Plugged in again, the name opens once the stale handle is gone.
    SetMode("COM36", sim::Mode::Normal);
    port.Reset();
    WaitUntilClosed("COM36");
    Handle fresh(OpenPort("COM36"));
    ASSERT_TRUE(fresh.valid()) << GetLastError();
    EXPECT_EQ(ReadBlock(fresh.get(), 16, 1), 3);
}

TEST_F(SimBehaviourTest, VanishEndsPendingRequests)
{
    Handle port(AddAndOpen("COM37"));
    SetMode("COM37", sim::Mode::Never);
    PendingRequest read(port.get(), KELVSIM_REG_READ_BLOCK, BlockRequest(16, 0, 1), 2);
    ASSERT_TRUE(read.startedPending());
    SetMode("COM37", sim::Mode::Vanish);
    Reply reply = read.Wait(10000);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error, static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(SimBehaviourTest, ClosingTheOwnerEndsItsPendingRequests)
{
    AddPort("COM38");
    SetMode("COM38", sim::Mode::Never);
    HANDLE port = OpenPort("COM38");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    auto read = std::make_unique<PendingRequest>(port, KELVSIM_REG_READ_BLOCK, BlockRequest(16, 0, 1), 2);
    ASSERT_TRUE(read->startedPending());
    CloseHandle(port);
    Reply reply = read->Wait(10000);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error, static_cast<DWORD>(WAIT_TIMEOUT)) << "the close must end the request";

    // The port is free again.
    WaitUntilClosed("COM38");
    Handle next(OpenPort("COM38"));
    EXPECT_TRUE(next.valid());
    EXPECT_TRUE(Line("COM38").open);
}

// Mode chaos: every register request is answered as its fault record says
// (refused at once, left pending until cancelled, delayed, or answered), the
// same seed gives the same faults in the same order, and the config with its
// seed is in the records.
TEST_F(SimBehaviourTest, ChaosAnswersEachRequestAsItsFaultRecordSaysAndRepeatsForItsSeed)
{
    Handle port(AddAndOpen("COM39"));
    const auto chaos = [this](std::uint32_t seed) {
        ChangeConfig("COM39", [seed](sim::PortConfig& config) {
            config.mode = sim::Mode::Chaos;
            config.delayMs = 100;
            config.chaosSeed = seed;
            config.chaosRefusePercent = 30;
            config.chaosPendingPercent = 20;
            config.chaosDelayPercent = 30;
        });
    };
    // The faults of 30 reads, each checked against what the request did.
    const auto faultsOf30Reads = [&]() -> std::vector<int> {
        std::vector<int> faults;
        for (int i = 0; i < 30; ++i) {
            const std::size_t before = Events("COM39").size();
            PendingRequest read(port.get(), KELVSIM_REG_READ_BLOCK, BlockRequest(16, 0, 1), 2);
            int fault = 0;
            for (const sim::Event& event : Events("COM39")) {
                if (event.kind == sim::EventKind::Fault && event.sequence >= before) fault = event.input.at(0);
            }
            faults.push_back(fault);
            SCOPED_TRACE("read " + std::to_string(i) + ", fault " + std::to_string(fault));
            if (fault == KELVSIM_FAULT_PENDING) {
                EXPECT_TRUE(read.startedPending());
                EXPECT_FALSE(read.Done()) << "a request left pending is not answered";
                EXPECT_TRUE(CancelIoEx(port.get(), read.overlapped())) << GetLastError();
            }
            const Reply reply = read.Wait(10000);
            if (fault == KELVSIM_FAULT_REFUSE) {
                EXPECT_FALSE(read.startedPending());
                EXPECT_EQ(reply.error, static_cast<DWORD>(ERROR_INVALID_FUNCTION));
            } else if (fault == KELVSIM_FAULT_PENDING) {
                EXPECT_EQ(reply.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
            } else {
                EXPECT_EQ(read.startedPending(), fault == KELVSIM_FAULT_DELAY);
                EXPECT_TRUE(reply.ok) << reply.error;
                EXPECT_EQ(reply.output, (std::vector<std::uint8_t>{0x03, 0x00}));
            }
        }
        return faults;
    };

    chaos(4242);
    const std::vector<int> first = faultsOf30Reads();
    for (int kind : {0, KELVSIM_FAULT_REFUSE, KELVSIM_FAULT_PENDING, KELVSIM_FAULT_DELAY}) {
        EXPECT_NE(std::count(first.begin(), first.end(), kind), 0) << "no request had fault " << kind;
    }
    chaos(4242);
    EXPECT_EQ(faultsOf30Reads(), first) << "the same seed, the same faults";
    chaos(4243);
    EXPECT_NE(faultsOf30Reads(), first) << "another seed, other faults";

    std::vector<sim::Event> configs;
    for (const sim::Event& event : Events("COM39")) {
        if (event.kind == sim::EventKind::Config) configs.push_back(event);
    }
    ASSERT_EQ(configs.size(), 3u);
    KelvsimConfigNote note{};
    std::memcpy(&note, configs.back().input.data(), std::min(sizeof note, configs.back().input.size()));
    EXPECT_EQ(note.mode, static_cast<std::uint32_t>(KELVSIM_MODE_CHAOS));
    EXPECT_EQ(note.chaosSeed, 4243u);
    EXPECT_EQ(note.chaosPendingPercent, 20u);
}

}  // namespace
}  // namespace simtest
