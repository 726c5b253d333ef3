// /list prints the present serial ports in the order the dialog's port list
// shows them.
#include "kelvrane_run.h"
#include "main_dialog.h"

#include "port_discovery.h"
#include "resource.h"
#include "sim_client.h"
#include "sim_port_fixture.h"
#include "window_probe.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::OpenSimulator(client_));
        // Added out of order, and with one lowercase name: a case-sensitive
        // sort would put "com77" last, a case-insensitive one first.
        for (const char* name : {"COM79", "COM78", "com77"}) {
            client_.RemovePort(name, nullptr);
            ports_.push_back(std::make_unique<sim::ScopedPort>(client_, name, sim::PortConfig{}));
            ASSERT_TRUE(ports_.back()->ok()) << ports_.back()->error();
        }
    }
    void TearDown() override { ports_.clear(); }

    sim::Client client_;
    std::vector<std::unique_ptr<sim::ScopedPort>> ports_;
};

std::size_t Position(const std::vector<std::string>& lines, const std::string& name) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), name) - lines.begin());
}

TEST_F(ListTest, PrintsEveryPresentPortOnceSortedWithoutRegardToCase) {
    const clitest::RunResult run = clitest::RunKelvrane("/list");

    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = clitest::Lines(run.out);
    EXPECT_LT(Position(lines, "com77"), Position(lines, "COM78")) << run.out;
    EXPECT_LT(Position(lines, "COM78"), Position(lines, "COM79")) << run.out;
    EXPECT_LT(Position(lines, "COM79"), lines.size()) << run.out;

    // Exactly the ports discovery finds, each once.
    std::vector<std::string> discovered = kelvrane::DiscoverSerialPorts().names;
    std::sort(discovered.begin(), discovered.end());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, discovered);
}

TEST_F(ListTest, OrderIsTheDialogsPortListOrder) {
    const clitest::RunResult run = clitest::RunKelvrane("/list");
    ASSERT_TRUE(run.ended) << run.err;
    ASSERT_EQ(run.exitCode, 0u) << run.err;

    clitest::MainDialog dialog;
    std::string error;
    ASSERT_TRUE(dialog.Start(&error)) << error;
    EXPECT_EQ(testing_support::ComboItems(dialog.Control(IDC_PORT_LIST)), clitest::Lines(run.out));
    DWORD exitCode = 1;
    EXPECT_TRUE(dialog.Close(&exitCode));
    EXPECT_EQ(exitCode, 0u);
}

// A bridge pulled out is not listed, though its old instance stays in the
// registry; plugged in again, it is listed again.
TEST_F(ListTest, APulledBridgeIsNotListed) {
    std::string error;
    ASSERT_TRUE(client_.SetPortConfig("COM78", {0x0003, sim::Mode::Vanish, 0}, &error)) << error;
    clitest::RunResult run = clitest::RunKelvrane("/list");
    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 0u);
    std::vector<std::string> lines = clitest::Lines(run.out);
    EXPECT_EQ(Position(lines, "COM78"), lines.size()) << run.out;
    EXPECT_LT(Position(lines, "com77"), lines.size()) << run.out;
    EXPECT_LT(Position(lines, "COM79"), lines.size()) << run.out;
    const std::string instanceKey = "System\\CurrentControlSet\\Enum\\" + sim::DeviceInstanceId("COM78");
    HKEY key = nullptr;
    EXPECT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, instanceKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS)
        << instanceKey;
    if (key) ::RegCloseKey(key);

    ASSERT_TRUE(client_.SetPortConfig("COM78", sim::PortConfig{}, &error)) << error;
    run = clitest::RunKelvrane("/list");
    ASSERT_TRUE(run.ended) << run.err;
    lines = clitest::Lines(run.out);
    EXPECT_LT(Position(lines, "COM78"), lines.size()) << run.out;
}

}  // namespace
