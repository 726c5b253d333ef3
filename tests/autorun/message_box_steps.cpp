// The message boxes of the user guide, shown by the real program: each step
// presses a button, checks the exact caption and text of every box that
// opens, takes a screenshot of the first and answers each with OK.
#include <vector>

#include "autorun_session.h"
#include "button_click.h"
#include "main_window.h"
#include "window_probe.h"

namespace autorun {

namespace {

// scripts/run.sh registers no port under this name.
const char kMissingPort[] = "COM9";
// scripts/run.sh makes COM3 a plain serial port that refuses register requests.
const char kRefusingPort[] = "COM3";
// A failed open is reported through the application object, whose name
// (the executable's, without its extension) is the caption.
const char kApplicationName[] = "Kelvrane";
const char kOpenFailed[] =
    "Failed to open COM port!!!\n\n\nPlease select the right COM Port and the right Baud Rate\\Data bits\\Stop bits.";
const char kReadFailed[] = "Error in Reading from USB_UART Reg!";
const char kWriteFailed[] = "Error in Writing to USB_UART Reg!";

// As the typical run's: a refused request is answered at once, but a cold
// prefix can be slow.
const DWORD kHandlerWaitMs = 20000;
const DWORD kScreenshotWaitMs = 30000;

}  // namespace

bool AutorunSession::TypePortName(const std::string& name, std::string* why) const {
    const HWND portList = Control(IDC_PORT_LIST);
    DWORD_PTR result = 0;
    ::SendMessageTimeoutA(portList, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()), SMTO_NORMAL,
                          kHandlerWaitMs, &result);
    const std::string shown = testing_support::WindowText(portList);
    if (shown != name) {
        *why = "the port list's edit field shows \"" + shown + "\" after typing " + name;
        return false;
    }
    return true;
}

std::function<bool(HWND, std::string*)> AutorunSession::BoxScreenshot(const char* name) const {
    return [this, name](HWND box, std::string* why) {
        return WaitUntilPainted(box, why) && m_screenshots.Take(name, box, kScreenshotWaitMs, why);
    };
}

bool AutorunSession::ConnectToMissingPort(std::string* why) {
    if (!TypePortName(kMissingPort, why)) return false;
    if (!ClickAndAnswer(m_dialog, IDC_CONNECT, m_app.Id(), kHandlerWaitMs, {{kApplicationName, kOpenFailed}},
                        BoxScreenshot("msg-open-failed"), why))
        return false;
    return ExpectState("Connect", false, why);
}

bool AutorunSession::ConnectToRefusingPort(std::string* why) {
    if (!TypePortName(kRefusingPort, why)) return false;
    // The chip probe fails, yet the dialog is Connected.
    if (!ClickAndAnswer(m_dialog, IDC_CONNECT, m_app.Id(), kHandlerWaitMs, {{"Error", kReadFailed}},
                        BoxScreenshot("msg-read-error"), why))
        return false;
    return ExpectState("Disconnect", true, why);
}

bool AutorunSession::ResetOnRefusingPort(std::string* why) {
    // One box for each of the four writes, every write still made.
    const std::vector<ExpectedBox> fourWriteErrors(4, ExpectedBox{"Error", kWriteFailed});
    if (!ClickAndAnswer(m_dialog, IDC_MODEM_RESET, m_app.Id(), kHandlerWaitMs, fourWriteErrors,
                        BoxScreenshot("msg-write-error"), why))
        return false;
    return ExpectState("Disconnect", true, why);
}

}  // namespace autorun
