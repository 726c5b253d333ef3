// Kelvrane.exe showing its main dialog, for tests that compare the command
// line with what the dialog does or look at which starts show it. The settings the
// dialog creates on start-up are removed again when they were not there before.
#pragma once

#include <windows.h>

#include <string>

#include "app_process.h"
#include "main_window.h"

namespace clitest {

// Long enough for a request that is never answered to be given up and cancelled.
constexpr DWORD kDialogStepTimeoutMs = 10000;

class MainDialog {
public:
    MainDialog();
    // Ends the program if it still runs and restores the settings store.
    ~MainDialog();
    MainDialog(const MainDialog&) = delete;
    MainDialog& operator=(const MainDialog&) = delete;

    // Starts the program (with `arguments`, a command line's tail) and waits
    // for its dialog; false and why in *error.
    bool Start(std::string* error, const std::string& arguments = std::string());
    HWND Control(int id) const { return GetDlgItem(dialog_, id); }
    // Presses a button of the dialog (without waiting for its handler).
    void Press(int id) const;
    // Waits until the Connect button reads `text`.
    bool WaitForConnectText(const std::string& text) const;
    // Presses Close / Exit and waits for the program to end.
    bool Close(DWORD* exitCode);

private:
    testing_support::AppProcess app_;
    HWND dialog_ = nullptr;
    // The first settings key below HKCU that was missing before the start
    // (empty when all existed); it and everything under it goes afterwards.
    std::string createdKey_;
};

}  // namespace clitest
