/*
 * Sets up and tears down each dialog test. SetUp opens the simulator client and wipes its ports,
 * the port registry entries and the settings key. TearDown closes any program still running, waits
 * for every port the test added to be released, and wipes the same state again. Between those two
 * calls, AddPorts creates simulated ports and records their names in m_ports, StoreComPort seeds
 * the settings store, and Launch starts the program and waits for start-up to settle. State and
 * WaitForState read the dialog's three controls, while Events and RegisterRequests read what a
 * port recorded once the program has let go of it.
 */
#include "dialog_fixture.h"

#include "port_registry.h"

namespace dialog_test {

namespace {

// Runs in both SetUp and TearDown, so leftovers from an earlier test that ended abruptly cannot
// leak into the next one; a failure here is reported but does not stop the test.
void ClearPrefix(sim::Client& client) {
    std::string error;
    EXPECT_TRUE(client.RemoveAllPorts(&error)) << error;
    EXPECT_TRUE(sim::UnregisterAllPorts(&error)) << error;
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kStoreKey);
}

// The vendor driver's register reads and writes, 0x00222044 to 0x00222058.
bool IsRegisterRequest(const sim::Event& event) {
    return event.kind == sim::EventKind::Control && event.code >= 0x00222044u && event.code <= 0x00222058u;
}

// Discovery skips a device without a PortName: the port opens but is not listed.
void HidePortName(const std::string& port) {
    // The device entry exists only after AddPort has created the port, which is why AddPorts calls
    // this after adding.
    const std::string path = "System\\CurrentControlSet\\Enum\\" + sim::DeviceInstanceId(port) + "\\Device Parameters";
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS) << path;
    EXPECT_EQ(::RegDeleteValueA(key, "PortName"), ERROR_SUCCESS);
    ::RegCloseKey(key);
}

}  // namespace

void DialogFixture::SetUp() {
    std::string error;
    ASSERT_TRUE(m_client.Open(&error)) << error;
    ClearPrefix(m_client);
}

// Uses PostMessage rather than SendMessage, so a hung dialog cannot block teardown; the waits that
// follow ignore their errors.
void DialogFixture::TearDown() {
    if (m_app.Running()) {
        // A test that failed half-way leaves the program open; it is ended here.
        ::PostMessageA(m_dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        DWORD code = 0;
        m_app.WaitForExit(3000, &code);
    }
    // Waiting for each port to close before ClearPrefix removes it keeps removal from racing the
    // program's own handle cleanup.
    for (const std::string& port : m_ports) {
        std::string error;
        m_client.WaitUntilClosed(port, 3000, &error);
    }
    ClearPrefix(m_client);
}

void DialogFixture::AddPorts(const std::vector<SimPort>& ports) {
    for (const SimPort& port : ports) {
        std::string error;
        // A failed ASSERT leaves only AddPorts, so ports added earlier stay recorded in m_ports
        // for TearDown.
        ASSERT_TRUE(m_client.AddPort(port.name, port.config, &error)) << error;
        m_ports.push_back(port.name);
        if (!port.listed) HidePortName(port.name);
    }
}

// Stores the raw type and bytes unchecked, so a test can plant a malformed value such as a string
// or a two-byte DWORD; the result of RegSetValueExA is not checked.
void DialogFixture::StoreComPort(const std::string& appName, DWORD type, const std::vector<BYTE>& bytes) {
    const std::string path = std::string(kStoreKey) + "\\" + appName + "\\App Data";
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(key, "COM Port", 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    ::RegCloseKey(key);
}

void DialogFixture::Launch(const std::string& exe) {
    std::string error;
    ASSERT_TRUE(m_app.Start(exe, "", &error)) << error;
    m_dialog = m_app.WaitForWindow(kMainCaption, kStepTimeoutMs);
    ASSERT_NE(m_dialog, nullptr) << "the main dialog did not appear";
    // Start-up has ended once the Disconnected state is in place.
    ASSERT_TRUE(testing_support::WaitUntil(kStepTimeoutMs, [&] { return !::IsWindowEnabled(Control(kModemReset)); }));
}

DialogState DialogFixture::State() const {
    return {testing_support::WindowText(Control(kConnect)), ::IsWindowEnabled(Control(kModemReset)) != FALSE,
            ::IsWindowEnabled(Control(kPortList)) != FALSE};
}

// Only "Disconnect" counts as Connected, which needs Modem Reset enabled and the list disabled.
// For example, WaitForState("Connect") waits for that text with Modem Reset disabled and the list
// enabled.
bool DialogFixture::WaitForState(const std::string& connectText, DWORD timeoutMs) const {
    const bool connected = connectText == "Disconnect";
    return testing_support::WaitUntil(timeoutMs, [&] {
        const DialogState state = State();
        return state.connectText == connectText && state.resetEnabled == connected &&
               state.listEnabled == !connected;
    });
}

// Sets the combo's text in one synchronous message, without keystrokes or selection notifications.
void DialogFixture::TypePortName(const std::string& name) const {
    ::SendMessageA(Control(kPortList), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
}

bool DialogFixture::WaitForExit(DWORD* exitCode) {
    DWORD code = 0;
    const bool ended = m_app.WaitForExit(kStepTimeoutMs, &code);
    // The exit code is written even when the wait times out.
    if (exitCode) *exitCode = code;
    return ended;
}

std::vector<sim::Event> DialogFixture::Events(const std::string& port) {
    std::string error;
    // Reading only after the program has closed the port makes the record complete; on a read
    // failure the test gets an empty list and a non-fatal failure.
    m_client.WaitUntilClosed(port, 3000, &error);
    const auto events = m_client.ReadEvents(port, &error);
    EXPECT_TRUE(events.has_value()) << error;
    return events.value_or(std::vector<sim::Event>{});
}

// Keeps the filtered events in the order the port received them.
std::vector<sim::Event> DialogFixture::RegisterRequests(const std::string& port) {
    std::vector<sim::Event> requests;
    for (const sim::Event& event : Events(port))
        if (IsRegisterRequest(event)) requests.push_back(event);
    return requests;
}

}  // namespace dialog_test
