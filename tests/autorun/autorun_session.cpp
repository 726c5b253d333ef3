#include "autorun_session.h"

#include <algorithm>
#include <vector>

#include "button_click.h"
#include "main_window.h"
#include "taskbar_area.h"
#include "window_probe.h"

namespace autorun {

namespace {

using testing_support::kAboutCaption;
const char* const kDialogCaption = testing_support::kMainCaption;
const char kPortToUse[] = "COM5";
const char kPlainSerialPort[] = "COM3";
// The bridge plugged in and pulled out while the window is open.
const char kPluggedPort[] = "COM7";
const int kConnectButton = IDC_CONNECT;
const int kPortList = IDC_PORT_LIST;
const int kModemResetButton = IDC_MODEM_RESET;
const UINT kAboutCommand = IDM_ABOUTBOX;

// Generous bounds: a cold Wine prefix can take seconds to start a program.
const DWORD kWindowWaitMs = 30000;
const DWORD kHandlerWaitMs = 20000;
const DWORD kScreenshotWaitMs = 30000;
const DWORD kExitWaitMs = 15000;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Joined(const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& item : items) joined += (joined.empty() ? "" : ", ") + item;
    return joined.empty() ? "nothing" : joined;
}

}  // namespace

bool AutorunSession::StartProgram(std::string* why) { return m_app.Start(m_exe, "", why); }

bool AutorunSession::FindMinimisedDialog(std::string* why) {
    m_dialog = m_app.WaitForWindow(kDialogCaption, kWindowWaitMs);
    if (m_dialog == nullptr) {
        *why = "no window " + Quoted(kDialogCaption) + " appeared within " + std::to_string(kWindowWaitMs) +
               " ms" + (m_app.Running() ? "" : " (the program has ended)");
        return false;
    }
    // Start-up minimises the dialog; it is visible only as a taskbar button.
    if (!testing_support::WaitUntil(kWindowWaitMs, [&] { return ::IsIconic(m_dialog) != FALSE; })) {
        *why = "the dialog did not open minimised";
        return false;
    }
    return true;
}

bool AutorunSession::ScreenshotMinimised(std::string* why) {
    // The taskbar learns of the window after it was made: let it draw the button.
    const HWND taskbar = ::FindWindowA("Shell_TrayWnd", nullptr);
    if (taskbar != nullptr && !WaitUntilPainted(taskbar, why)) return false;
    RECT area{};
    std::string nowhere;
    // A window manager that keeps minimised windows off the screen leaves
    // nothing to take; that is no fault of the program.
    if (!MinimisedWindowArea(m_dialog, &area, &nowhere)) return true;
    return m_screenshots.TakeArea("minimised", area, kScreenshotWaitMs, why);
}

bool AutorunSession::RestoreDialog(std::string* why) {
    ::ShowWindow(m_dialog, SW_RESTORE);
    ::SetForegroundWindow(m_dialog);
    if (!testing_support::WaitUntil(kWindowWaitMs, [&] {
            return !::IsIconic(m_dialog) && ::IsWindowVisible(m_dialog);
        })) {
        *why = "the dialog is still minimised or hidden after SW_RESTORE";
        return false;
    }
    return true;
}

bool AutorunSession::CheckPortList(std::string* why) {
    const std::vector<std::string> items = testing_support::ComboItems(Control(kPortList));
    for (const char* wanted : {kPlainSerialPort, kPortToUse}) {
        if (std::find(items.begin(), items.end(), wanted) == items.end()) {
            *why = "the port list holds " + Joined(items) + ", not " + wanted;
            return false;
        }
    }
    // With no stored index the first entry of the sorted list is chosen.
    const std::string chosen = testing_support::WindowText(Control(kPortList));
    if (chosen != items.front()) {
        *why = "the port list shows " + Quoted(chosen) + ", not its first entry " + Quoted(items.front());
        return false;
    }
    return ExpectState("Connect", false, why);
}

bool AutorunSession::ChoosePort(std::string* why) {
    const std::vector<std::string> items = testing_support::ComboItems(Control(kPortList));
    const auto found = std::find(items.begin(), items.end(), kPortToUse);
    if (found == items.end()) {
        *why = std::string(kPortToUse) + " is not in the port list";
        return false;
    }
    // Picking the entry from the list puts its text into the edit field,
    // which is what Connect reads.
    const auto index = static_cast<WPARAM>(found - items.begin());
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(Control(kPortList), CB_SETCURSEL, index, 0, SMTO_NORMAL, kHandlerWaitMs, &result) ||
        result != index) {
        *why = "CB_SETCURSEL " + std::to_string(index) + " was not accepted";
        return false;
    }
    const std::string shown = testing_support::WindowText(Control(kPortList));
    if (shown != kPortToUse) {
        *why = "the port list's edit field shows " + Quoted(shown) + " after choosing " + kPortToUse;
        return false;
    }
    return true;
}

bool AutorunSession::ScreenshotDisconnected(std::string* why) {
    return WaitUntilPainted(m_dialog, why) && m_screenshots.Take("disconnected", m_dialog, kScreenshotWaitMs, why);
}

bool AutorunSession::Connect(std::string* why) {
    if (!ClickAndWait(m_dialog, kConnectButton, m_app.Id(), kHandlerWaitMs, why)) return false;
    return ExpectState("Disconnect", true, why);
}

bool AutorunSession::ScreenshotConnected(std::string* why) {
    return WaitUntilPainted(m_dialog, why) && m_screenshots.Take("connected", m_dialog, kScreenshotWaitMs, why);
}

bool AutorunSession::ModemReset(std::string* why) {
    if (!ClickAndWait(m_dialog, kModemResetButton, m_app.Id(), kHandlerWaitMs, why)) return false;
    return ExpectState("Disconnect", true, why);
}

bool AutorunSession::ScreenshotAfterReset(std::string* why) {
    return WaitUntilPainted(m_dialog, why) && m_screenshots.Take("reset", m_dialog, kScreenshotWaitMs, why);
}

bool AutorunSession::Disconnect(std::string* why) {
    if (!ClickAndWait(m_dialog, kConnectButton, m_app.Id(), kHandlerWaitMs, why)) return false;
    return ExpectState("Connect", false, why);
}

bool AutorunSession::PlugBridgeIn(std::string* why) {
    if (!m_sim.Open(why) || !m_sim.AddPort(kPluggedPort, sim::PortConfig{}, why)) return false;
    // Wine tells the program, which looks at the ports again.
    if (!WaitForListed(kPluggedPort, true, why)) return false;
    const std::string shown = testing_support::WindowText(Control(kPortList));
    if (shown != kPortToUse) {
        *why = "the port list's edit field shows " + Quoted(shown) + " after the bridge arrived";
        return false;
    }
    return ExpectState("Connect", false, why);
}

bool AutorunSession::ScreenshotPluggedBridge(std::string* why) {
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutA(Control(kPortList), CB_SHOWDROPDOWN, TRUE, 0, SMTO_NORMAL, kHandlerWaitMs, &result) ||
        !::SendMessageA(Control(kPortList), CB_GETDROPPEDSTATE, 0, 0)) {
        *why = "the port list did not drop down";
        return false;
    }
    // The dropped list is a window of its own, below or over the dialog.
    HWND list = nullptr;
    for (HWND window = ::FindWindowExA(nullptr, nullptr, "ComboLBox", nullptr); window && !list;
         window = ::FindWindowExA(nullptr, window, "ComboLBox", nullptr)) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == m_app.Id() && ::IsWindowVisible(window)) list = window;
    }
    const bool taken = WaitUntilPainted(m_dialog, why) &&
                       m_screenshots.Take("port-list", m_dialog, kScreenshotWaitMs, why, list);
    ::SendMessageTimeoutA(Control(kPortList), CB_SHOWDROPDOWN, FALSE, 0, SMTO_NORMAL, kHandlerWaitMs, &result);
    return taken;
}

bool AutorunSession::PullBridgeOut(std::string* why) {
    if (!m_sim.RemovePort(kPluggedPort, why) || !WaitForListed(kPluggedPort, false, why)) return false;
    return ExpectState("Connect", false, why);
}

bool AutorunSession::OpenAboutBox(std::string* why) {
    // The About box is modal: the command returns only when it is closed, so
    // it is posted, as the system menu does.
    if (!::PostMessageA(m_dialog, WM_SYSCOMMAND, kAboutCommand, 0)) {
        *why = "WM_SYSCOMMAND could not be posted (error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    m_about = m_app.WaitForWindow(kAboutCaption, kWindowWaitMs);
    if (m_about == nullptr ||
        !testing_support::WaitUntil(kWindowWaitMs, [&] { return ::IsWindowVisible(m_about) != FALSE; })) {
        *why = "no visible window " + Quoted(kAboutCaption) + " appeared within " + std::to_string(kWindowWaitMs) +
               " ms";
        return false;
    }
    if (::IsWindowEnabled(m_dialog)) {
        *why = "the main dialog stays enabled while the About box is open";
        return false;
    }
    return true;
}

bool AutorunSession::ScreenshotAboutBox(std::string* why) {
    return WaitUntilPainted(m_about, why) && m_screenshots.Take("about", m_about, kScreenshotWaitMs, why);
}

bool AutorunSession::CloseAboutBox(std::string* why) {
    testing_support::PressButton(m_about, IDOK);
    if (!testing_support::WaitUntil(kWindowWaitMs, [&] { return !::IsWindow(m_about); })) {
        *why = "the About box is still open after its OK button";
        return false;
    }
    if (!testing_support::WaitUntil(kWindowWaitMs, [&] { return ::IsWindowEnabled(m_dialog) != FALSE; })) {
        *why = "the main dialog stays disabled after the About box closed";
        return false;
    }
    return ExpectState("Connect", false, why);
}

bool AutorunSession::CloseAndExit(std::string* why) {
    testing_support::PressButton(m_dialog, IDCANCEL);
    DWORD exitCode = 0;
    if (!m_app.WaitForExit(kExitWaitMs, &exitCode)) {
        *why = "Kelvrane.exe still runs " + std::to_string(kExitWaitMs) + " ms after Close / Exit";
        return false;
    }
    return true;
}

std::string AutorunSession::OpenMessageBoxes() const {
    return m_app.Running() ? autorun::OpenMessageBoxes(m_app.Id(), {m_dialog, m_about}) : std::string();
}

bool AutorunSession::WaitUntilPainted(HWND window, std::string* why) const {
    // A sent message is answered only when the program's thread is back in
    // its message loop, after it has handled what came before.
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, kHandlerWaitMs, &result)) {
        *why = "the program does not answer messages (error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    // Painting is done when the queue empties; give the display a moment too.
    ::Sleep(500);
    return true;
}

bool AutorunSession::WaitForListed(const char* name, bool listed, std::string* why) const {
    const auto holds = [&] {
        const std::vector<std::string> items = testing_support::ComboItems(Control(kPortList));
        return (std::find(items.begin(), items.end(), name) != items.end()) == listed;
    };
    if (testing_support::WaitUntil(kHandlerWaitMs, holds)) return true;
    *why = "the port list holds " + Joined(testing_support::ComboItems(Control(kPortList))) + " " +
           std::to_string(kHandlerWaitMs) + " ms after the bridge on " + name + " was " +
           (listed ? "plugged in" : "pulled out");
    return false;
}

bool AutorunSession::ExpectState(const char* buttonText, bool resetEnabled, std::string* why) const {
    const std::string shown = testing_support::WindowText(Control(kConnectButton));
    const bool resetIsEnabled = ::IsWindowEnabled(Control(kModemResetButton)) != FALSE;
    const bool listIsEnabled = ::IsWindowEnabled(Control(kPortList)) != FALSE;
    if (shown != buttonText || resetIsEnabled != resetEnabled || listIsEnabled == resetEnabled) {
        *why = std::string("expected the button to read ") + Quoted(buttonText) + ", Modem Reset " +
               (resetEnabled ? "enabled" : "disabled") + " and the port list " +
               (resetEnabled ? "disabled" : "enabled") + "; it reads " + Quoted(shown) + ", Modem Reset is " +
               (resetIsEnabled ? "enabled" : "disabled") + ", the port list " +
               (listIsEnabled ? "enabled" : "disabled");
        return false;
    }
    return true;
}

}  // namespace autorun
