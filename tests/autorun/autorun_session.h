// The typical run of Kelvrane.exe, step by step, as a person does it: every
// step works through the window system from this process and checks what the
// window shows afterwards.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

#include "app_process.h"
#include "screenshot_request.h"
#include "sim_client.h"

namespace autorun {

// The program is ended when the session ends, whatever happened.
class AutorunSession {
public:
    AutorunSession(std::string exe, ScreenshotRequests screenshots)
        : m_exe(std::move(exe)), m_screenshots(std::move(screenshots)) {}

    // Each step returns false with the reason in *why when what it expects
    // does not happen within its time.
    bool StartProgram(std::string* why);
    bool FindMinimisedDialog(std::string* why);
    bool RestoreDialog(std::string* why);
    bool CheckPortList(std::string* why);
    bool ChoosePort(std::string* why);
    bool ScreenshotDisconnected(std::string* why);
    bool Connect(std::string* why);
    bool ScreenshotConnected(std::string* why);
    bool ModemReset(std::string* why);
    bool Disconnect(std::string* why);
    bool PlugBridgeIn(std::string* why);
    bool ScreenshotPluggedBridge(std::string* why);
    bool PullBridgeOut(std::string* why);
    bool OpenAboutBox(std::string* why);
    bool ScreenshotAboutBox(std::string* why);
    bool CloseAboutBox(std::string* why);
    bool CloseAndExit(std::string* why);

    // Screenshots for the user guide on the typical run: the program just
    // started (its taskbar button, where the screen has a taskbar) and the
    // dialog after Modem Reset.
    bool ScreenshotMinimised(std::string* why);
    bool ScreenshotAfterReset(std::string* why);

    // The message boxes a person meets most (kelvrane_autorun
    // --message-boxes), each with its screenshot and answered with OK
    // (message_box_steps.cpp): Connect to a port with nothing behind it, then
    // to one whose driver refuses register requests, and Modem Reset there.
    bool ConnectToMissingPort(std::string* why);
    bool ConnectToRefusingPort(std::string* why);
    bool ResetOnRefusingPort(std::string* why);

    // Message boxes of the program open now, described ("" when none).
    std::string OpenMessageBoxes() const;

private:
    HWND Control(int id) const { return ::GetDlgItem(m_dialog, id); }
    // Lets the program paint what the last step changed before a screenshot.
    bool WaitUntilPainted(HWND window, std::string* why) const;
    bool ExpectState(const char* buttonText, bool resetEnabled, std::string* why) const;
    bool TypePortName(const std::string& name, std::string* why) const;
    // Takes the screenshot NAME of a message box that is open.
    std::function<bool(HWND, std::string*)> BoxScreenshot(const char* name) const;
    // Waits until the port list does (or does not) hold name.
    bool WaitForListed(const char* name, bool listed, std::string* why) const;

    std::string m_exe;
    ScreenshotRequests m_screenshots;
    testing_support::AppProcess m_app;
    sim::Client m_sim;
    HWND m_dialog = nullptr;
    HWND m_about = nullptr;
};

}  // namespace autorun
