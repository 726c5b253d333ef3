#include "main_dialog.h"

#include "resource.h"
#include "window_probe.h"

namespace clitest {

namespace {

// Where the dialog keeps its chosen port, level by level.
const char* const kSettingsKeys[] = {
    "Software\\Local AppWizard-Generated Applications",
    "Software\\Local AppWizard-Generated Applications\\Kelvrane",
    "Software\\Local AppWizard-Generated Applications\\Kelvrane\\App Data",
};

bool KeyExists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

MainDialog::MainDialog() {
    for (const char* path : kSettingsKeys) {
        if (!KeyExists(path)) {
            createdKey_ = path;
            break;
        }
    }
}

MainDialog::~MainDialog() {
    if (app_.Running()) {
        Press(IDCANCEL);
        DWORD exitCode = 0;
        app_.WaitForExit(5000, &exitCode);
    }
    if (createdKey_.empty()) return;
    // The tree call empties the key; the key itself goes separately.
    RegDeleteTreeA(HKEY_CURRENT_USER, createdKey_.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, createdKey_.c_str());
}

bool MainDialog::Start(std::string* error, const std::string& arguments) {
    if (!app_.Start(testing_support::KelvraneExe(), arguments, error)) return false;
    dialog_ = app_.WaitForWindow(testing_support::kMainCaption, kDialogStepTimeoutMs);
    if (dialog_ == nullptr) {
        *error = "the main dialog did not appear";
        return false;
    }
    return true;
}

void MainDialog::Press(int id) const {
    testing_support::PressButton(dialog_, id);
}

bool MainDialog::WaitForConnectText(const std::string& text) const {
    return testing_support::WaitUntil(kDialogStepTimeoutMs, [&] {
        return testing_support::WindowText(Control(IDC_CONNECT)) == text;
    });
}

bool MainDialog::Close(DWORD* exitCode) {
    Press(IDCANCEL);
    return app_.WaitForExit(kDialogStepTimeoutMs, exitCode);
}

}  // namespace clitest
