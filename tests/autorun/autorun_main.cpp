// kelvrane_autorun: starts Kelvrane.exe and performs its typical run with no
// person present (scripts/run.sh --auto): restore the window, choose COM5,
// Connect, Modem Reset, Disconnect, a bridge plugged in on COM7 and pulled
// out again, the About box, Close / Exit.
//   kelvrane_autorun [--message-boxes] [--screenshots FOLDER] [--exe PATH]
//   kelvrane_autorun --by-hand SECONDS [--exe PATH]
// With a folder it asks for screenshots of the dialog Disconnected and
// Connected, of its port list dropped down with COM7, and of the About box
// there (see screenshot_request.h), and of the minimised window and the
// dialog after Modem Reset. --message-boxes runs instead into the message
// boxes a person meets most (a missing port, a driver that refuses register
// requests) and takes their screenshots. --by-hand leaves the program to a
// person for at most SECONDS (by_hand_run.h) and exits with its exit code.
// Exit code 0 when every step did what it should, 1 when one did not (the
// program is ended then), 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "app_process.h"
#include "autorun_session.h"
#include "by_hand_run.h"

namespace {

using autorun::AutorunSession;

struct Step {
    const char* name;
    bool (AutorunSession::*run)(std::string* why);
};

const Step kSteps[] = {
    {"start Kelvrane.exe", &AutorunSession::StartProgram},
    {"find the minimised main dialog", &AutorunSession::FindMinimisedDialog},
    {"screenshot of the minimised window", &AutorunSession::ScreenshotMinimised},
    {"restore the main dialog", &AutorunSession::RestoreDialog},
    {"check the port list", &AutorunSession::CheckPortList},
    {"choose COM5", &AutorunSession::ChoosePort},
    {"screenshot of the Disconnected dialog", &AutorunSession::ScreenshotDisconnected},
    {"Connect", &AutorunSession::Connect},
    {"screenshot of the Connected dialog", &AutorunSession::ScreenshotConnected},
    {"Modem Reset", &AutorunSession::ModemReset},
    {"screenshot after Modem Reset", &AutorunSession::ScreenshotAfterReset},
    {"Disconnect", &AutorunSession::Disconnect},
    {"plug a bridge in on COM7", &AutorunSession::PlugBridgeIn},
    {"screenshot of the port list with COM7", &AutorunSession::ScreenshotPluggedBridge},
    {"pull the bridge out again", &AutorunSession::PullBridgeOut},
    {"open the About box", &AutorunSession::OpenAboutBox},
    {"screenshot of the About box", &AutorunSession::ScreenshotAboutBox},
    {"close the About box", &AutorunSession::CloseAboutBox},
    {"Close / Exit", &AutorunSession::CloseAndExit},
};

// --message-boxes: the message boxes a person meets most, with screenshots.
const Step kMessageBoxSteps[] = {
    {"start Kelvrane.exe", &AutorunSession::StartProgram},
    {"find the minimised main dialog", &AutorunSession::FindMinimisedDialog},
    {"restore the main dialog", &AutorunSession::RestoreDialog},
    {"Connect to a port that does not exist", &AutorunSession::ConnectToMissingPort},
    {"Connect to a port that refuses register requests", &AutorunSession::ConnectToRefusingPort},
    {"Modem Reset there", &AutorunSession::ResetOnRefusingPort},
    {"Disconnect", &AutorunSession::Disconnect},
    {"Close / Exit", &AutorunSession::CloseAndExit},
};

void Say(const std::string& line) {
    // The script reads this output from a file while the run goes on.
    std::printf("kelvrane_autorun: %s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string screenshots;
    std::string exe = testing_support::KelvraneExe();
    const Step* steps = std::begin(kSteps);
    const Step* stepsEnd = std::end(kSteps);
    const char* finished = "the typical run went through";
    long byHandSeconds = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if ((option == "--screenshots" || option == "--exe") && i + 1 < argc) {
            (option == "--exe" ? exe : screenshots) = argv[++i];
        } else if (option == "--by-hand" && i + 1 < argc) {
            // A week at most: the wait's milliseconds fit in a DWORD.
            char* end = nullptr;
            byHandSeconds = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || byHandSeconds < 1 || byHandSeconds > 7 * 24 * 3600) {
                std::fprintf(stderr, "kelvrane_autorun: --by-hand takes seconds from 1 to 604800\n");
                return 2;
            }
        } else if (option == "--message-boxes") {
            steps = std::begin(kMessageBoxSteps);
            stepsEnd = std::end(kMessageBoxSteps);
            finished = "the message boxes were shown";
        } else {
            std::fprintf(stderr, "usage: kelvrane_autorun [--message-boxes] [--screenshots FOLDER] [--exe PATH]\n"
                                 "       kelvrane_autorun --by-hand SECONDS [--exe PATH]\n");
            return 2;
        }
    }
    if (byHandSeconds > 0) return autorun::RunByHand(exe, static_cast<DWORD>(byHandSeconds));

    AutorunSession session(exe, autorun::ScreenshotRequests(screenshots));
    const int total = static_cast<int>(stepsEnd - steps);
    int number = 0;
    for (const Step& step : std::vector<Step>(steps, stepsEnd)) {
        ++number;
        const std::string label = std::to_string(number) + "/" + std::to_string(total) + " " + step.name;
        std::string why;
        // A message box that no step asked for means something went wrong before.
        const std::string unexpected = session.OpenMessageBoxes();
        if (!unexpected.empty()) {
            why = "a message box is open: " + unexpected;
        } else if ((session.*step.run)(&why)) {
            Say(label + ": done");
            continue;
        }
        Say("step " + label + " FAILED: " + why);
        const std::string boxes = session.OpenMessageBoxes();
        if (!boxes.empty() && why.find(boxes) == std::string::npos) Say("message boxes open at the failure: " + boxes);
        Say("ending Kelvrane.exe");
        return 1;
    }
    Say(finished);
    return 0;
}
