// A fixture that runs Kelvrane.exe in its own process against simulated
// ports, starting every test from a known prefix state: no simulated ports
// but the test's own, no settings store, no program left running.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "app_process.h"
#include "main_window.h"
#include "sim_client.h"
#include "window_probe.h"

namespace dialog_test {

constexpr char kStoreKey[] = "software\\Local AppWizard-Generated Applications";
using testing_support::kMainCaption;
constexpr int kConnect = IDC_CONNECT;
constexpr int kPortList = IDC_PORT_LIST;
constexpr int kModemReset = IDC_MODEM_RESET;
// Long enough for a request that is never answered to be given up (3 s) and
// cancelled (at most 2 s more).
constexpr DWORD kStepTimeoutMs = 10000;

struct SimPort {
    std::string name;
    sim::PortConfig config;
    bool listed = true;  // false: plugged in without a PortName, so discovery skips it
};

struct DialogState {
    std::string connectText;
    bool resetEnabled = false;
    bool listEnabled = false;
};

class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void AddPorts(const std::vector<SimPort>& ports);
    void StoreComPort(const std::string& appName, DWORD type, const std::vector<BYTE>& bytes);
    // Starts the program (or `exe`) and waits for its main dialog.
    void Launch(const std::string& exe = testing_support::KelvraneExe());
    DialogState State() const;
    bool WaitForState(const std::string& connectText, DWORD timeoutMs = kStepTimeoutMs) const;
    HWND Control(int id) const { return ::GetDlgItem(m_dialog, id); }
    void TypePortName(const std::string& name) const;
    bool WaitForExit(DWORD* exitCode = nullptr);
    // Register requests (read and write codes) the port received, in order.
    std::vector<sim::Event> RegisterRequests(const std::string& port);
    std::vector<sim::Event> Events(const std::string& port);

    sim::Client m_client;
    testing_support::AppProcess m_app;
    HWND m_dialog = nullptr;
    std::vector<std::string> m_ports;
};

}  // namespace dialog_test
