// Bridges named by their USB serial number: /list /ids against simulated
// bridges plugged in with serial numbers, without one and with the same one,
// and /reset serial:... following a bridge to another COM number, refusing
// an unknown or a shared serial number with nothing sent to any port;
// serial:VID:PID:TEXT naming one make's bridge, and a watch of serial:TEXT
// that never follows its serial number to a bridge of another make.
#include "kelvrane_run.h"
#include "sim_port_fixture.h"
#include "window_probe.h"

#include "sim_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

class SerialNumberTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::OpenSimulator(client_));
    }
    void TearDown() override { ports_.clear(); }

    // Plugs a bridge in as `name`; serial "" leaves the default (KELV and the
    // name), nullptr plugs one without a serial number.
    void Plug(const std::string& name, const char* serial, std::uint16_t productId = 0,
              std::uint32_t hubPort = 0) {
        client_.RemovePort(name, nullptr);  // left behind by an aborted run
        sim::PortConfig config;
        config.hubPort = hubPort;
        config.noSerial = serial == nullptr;
        config.serialNumber = serial != nullptr ? serial : "";
        config.usbProductId = productId;
        ports_.push_back(std::make_unique<sim::ScopedPort>(client_, name, config));
        ASSERT_TRUE(ports_.back()->ok()) << ports_.back()->error();
    }

    // The register requests a port received, one line each, since its records were cleared.
    std::vector<std::string> Requests(const std::string& name) {
        std::string error;
        const auto events = client_.ReadEvents(name, &error);
        EXPECT_TRUE(events.has_value()) << error;
        std::vector<std::string> lines;
        for (const sim::Event& event : events.value_or(std::vector<sim::Event>())) {
            if (event.kind == sim::EventKind::Modem) continue;  // the modem's own doings
            std::ostringstream line;
            line << static_cast<int>(event.kind) << " " << sim::ControlCodeName(event.code);
            for (std::uint8_t byte : event.input) line << " " << static_cast<int>(byte);
            lines.push_back(line.str());
        }
        return lines;
    }

    void Clear(const std::string& name) {
        std::string error;
        EXPECT_TRUE(client_.ClearEvents(name, &error)) << error;
    }

    void Pull(const std::string& name) {
        sim::PortConfig config;
        config.mode = sim::Mode::Vanish;
        std::string error;
        ASSERT_TRUE(client_.SetPortConfig(name, config, &error)) << error;
    }

    sim::Client client_;
    std::vector<std::unique_ptr<sim::ScopedPort>> ports_;
};

std::string PortOf(const std::string& line) { return line.substr(0, line.find('\t')); }

// The lines of `lines` whose port (the text before the first tab) is one of `ports`.
std::vector<std::string> LinesOf(const std::vector<std::string>& lines, const std::vector<std::string>& ports) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        for (const std::string& port : ports) {
            if (PortOf(line) == port) kept.push_back(line);
        }
    }
    return kept;
}

TEST_F(SerialNumberTest, ListIdsShowsEachBridgesSerialNumberIdsAndLocation) {
    Plug("COM141", "abc123", 0, 3);           // upper-cased, as Windows shows instance IDs
    Plug("COM142", nullptr, 0, 12);           // no serial number: a made-up instance ID
    Plug("COM143", "", 0, 4);                 // the simulator's default
    Plug("COM144", "ABC123", 0, 1);           // the same as COM141's: Windows makes one up
    Plug("COM1410", "ABC123", 0x4B57, 7);     // the same, another product: kept
    const std::vector<std::string> mine = {"COM141", "COM142", "COM143", "COM144", "COM1410"};
    const clitest::RunResult run = clitest::RunKelvrane("/list /ids");
    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.err, "");
    // In the dialog's order (COM1410 before COM142), tab-separated, - for none.
    // (Ports that other test programs plug in meanwhile may be listed too.)
    const std::vector<std::string> lines = clitest::Lines(run.out);
    EXPECT_EQ(LinesOf(lines, mine), (std::vector<std::string>{
                                        "COM141\tABC123\tF055:4B56\tPort_#0003.Hub_#0001",
                                        "COM1410\tABC123\tF055:4B57\tPort_#0007.Hub_#0001",
                                        "COM142\t-\tF055:4B56\tPort_#0012.Hub_#0001",
                                        "COM143\tKELVCOM143\tF055:4B56\tPort_#0004.Hub_#0001",
                                        "COM144\t-\tF055:4B56\tPort_#0001.Hub_#0001",
                                    }))
        << run.out;
    for (const std::string& line : lines) {
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3) << line;
    }

    // /list itself is unchanged: the names alone, in the same order.
    const clitest::RunResult plain = clitest::RunKelvrane("/list");
    ASSERT_TRUE(plain.ended) << plain.err;
    EXPECT_EQ(plain.exitCode, 0u);
    EXPECT_EQ(LinesOf(clitest::Lines(plain.out), mine),
              (std::vector<std::string>{"COM141", "COM1410", "COM142", "COM143", "COM144"}));
}

// Pulled out and plugged in again under another COM number, the bridge is
// reset by the same command: the new port gets exactly what naming it gets,
// the old one nothing.
TEST_F(SerialNumberTest, ResetBySerialNumberFollowsTheBridgeToAnotherPort) {
    Plug("COM145", "MOVE1");
    Plug("COM146", "OTHER1");
    Clear("COM145");
    clitest::RunResult run = clitest::RunKelvrane("/reset serial:move1");
    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    std::vector<std::string> lines = clitest::Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "serial:move1 is COM145");
    EXPECT_EQ(lines.back(), "COM145: closed");
    const std::vector<std::string> firstRequests = Requests("COM145");
    EXPECT_FALSE(firstRequests.empty());

    Pull("COM145");
    Plug("COM147", "MOVE1");
    Clear("COM145");
    Clear("COM146");
    Clear("COM147");
    run = clitest::RunKelvrane("/reset serial:MOVE1");
    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    lines = clitest::Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "serial:MOVE1 is COM147");
    EXPECT_EQ(lines.back(), "COM147: closed");
    const std::vector<std::string> movedRequests = Requests("COM147");
    EXPECT_TRUE(Requests("COM145").empty());
    EXPECT_TRUE(Requests("COM146").empty());

    // Exactly the requests of naming the port.
    Clear("COM147");
    run = clitest::RunKelvrane("/reset COM147");
    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(movedRequests, Requests("COM147"));
    EXPECT_EQ(movedRequests, firstRequests);
}

struct RefusedCase {
    const char* arguments;
    DWORD exitCode;
    const char* error;  // the first line on standard error
};

TEST_F(SerialNumberTest, UnknownMadeUpOrSharedSerialNumbersAreRefusedWithNothingSent) {
    Plug("COM148", "TWIN1");
    Plug("COM149", "TWIN1", 0x4B57);
    Plug("COM150", nullptr);
    Plug("COM151", "SOLO1");
    const RefusedCase cases[] = {
        {"/reset serial:NOPE1", 3,
         "serial:NOPE1: no present bridge has this serial number (/list /ids shows the serial numbers)."},
        {"/reset serial:SOLO", 3,
         "serial:SOLO: no present bridge has this serial number (/list /ids shows the serial numbers)."},
        {"/reset serial:twin1", 3,
         "serial:twin1: the bridges on COM148 and COM149 have this serial number, so it names no single "
         "port; name the port instead."},
        // The bridge without one: its made-up instance ID is no serial number.
        {"/reset serial:5&1A2B3C4D&0&3", 2,
         "\"serial:5&1A2B3C4D&0&3\" is no serial number: a part with & in it is made up by Windows for a "
         "bridge without one."},
        {"/reset serial:1A2B3C4D", 3,
         "serial:1A2B3C4D: no present bridge has this serial number (/list /ids shows the serial numbers)."},
        {"/reset serial:", 2, "\"serial:\" needs the bridge's serial number after it, e.g. serial:ABC123."},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        for (const char* name : {"COM148", "COM149", "COM150", "COM151"}) Clear(name);
        const clitest::RunResult run = clitest::RunKelvrane(c.arguments);
        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> errors = clitest::Lines(run.err);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.front(), c.error);
        for (const char* name : {"COM148", "COM149", "COM150", "COM151"})
            EXPECT_TRUE(Requests(name).empty()) << name;
    }
}

// Two makes with one serial number: serial:VID:PID:TEXT, with the IDs as
// /list /ids shows them, names each; a make none of them has is refused
// with nothing sent, and so is serial:TEXT, which names both.
TEST_F(SerialNumberTest, TheMakeNamesOneOfTwoBridgesWithOneSerialNumber) {
    Plug("COM152", "MAKES1");
    Plug("COM153", "MAKES1", 0x4B57);
    for (const char* name : {"COM152", "COM153"}) Clear(name);
    clitest::RunResult run = clitest::RunKelvrane("/reset serial:f055:4b57:makes1");
    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    std::vector<std::string> lines = clitest::Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "serial:F055:4B57:makes1 is COM153");
    EXPECT_FALSE(Requests("COM153").empty());
    EXPECT_TRUE(Requests("COM152").empty());

    run = clitest::RunKelvrane("/check serial:F055:4B56:MAKES1");
    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.out.rfind("MODEM OK - serial:F055:4B56:MAKES1 ", 0), 0u) << run.out;

    for (const char* name : {"COM152", "COM153"}) Clear(name);
    run = clitest::RunKelvrane("/reset serial:F055:4B58:MAKES1");
    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 3u);
    lines = clitest::Lines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              "serial:F055:4B58:MAKES1: the bridges on COM152 (F055:4B56) and COM153 (F055:4B57) have this "
              "serial number but another make than F055:4B58: not this bridge.");
    for (const char* name : {"COM152", "COM153"}) EXPECT_TRUE(Requests(name).empty()) << name;
}

// The bridge a watch of serial:TEXT found first is pulled out and one of
// another make with the same serial number is plugged in: the watch says
// once that it is not its bridge and never sends it anything.
TEST_F(SerialNumberTest, AWatchNeverFollowsItsSerialNumberToAnotherMake) {
    Plug("COM154", "PINNED1");
    clitest::KelvraneRun watch;
    std::string error;
    ASSERT_TRUE(watch.Start("/watch serial:pinned1 /every 1 /misses 1", clitest::Redirect::Pipes, &error,
                            clitest::Program::Console))
        << error;
    const auto logged = [&watch](const std::string& text) {
        return testing_support::WaitUntil(30000, [&] { return watch.OutputSoFar().find(text) != std::string::npos; });
    };
    ASSERT_TRUE(logged("serial:pinned1 is the bridge serial:F055:4B56:PINNED1: watching follows only this bridge"))
        << watch.OutputSoFar();
    ASSERT_TRUE(testing_support::WaitUntil(30000, [&] { return !Requests("COM154").empty(); }));
    Pull("COM154");
    ASSERT_TRUE(logged("port: serial:pinned1 is not there")) << watch.OutputSoFar();

    Plug("COM155", "PINNED1", 0x4B57);
    Clear("COM155");
    ASSERT_TRUE(logged("port: serial:pinned1 is not there: the bridge on COM155 (F055:4B57) has this serial "
                       "number but another make than F055:4B56: not this bridge; nothing is written to it"))
        << watch.OutputSoFar();
    // A few more checks' worth: still nothing sent, said only once.
    const std::size_t checksLater = watch.OutputSoFar().size();
    Sleep(3500);
    const std::string out = watch.OutputSoFar();
    EXPECT_EQ(out.size(), checksLater) << out;
    EXPECT_TRUE(Requests("COM155").empty());
    EXPECT_EQ(out.find("miss:"), std::string::npos) << out;
    EXPECT_EQ(out.find("there again"), std::string::npos) << out;
    watch.Finish(0);
}

}  // namespace
