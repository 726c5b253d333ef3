// Kelvrane.com started as Explorer starts a double-clicked console program:
// alone on a console made for it. Without a command it starts the dialog
// program beside it and ends; with no Kelvrane.exe there it says so and waits
// for a key instead of closing its console at once.
#include "kelvrane_run.h"
#include "main_dialog.h"

#include "main_window.h"
#include "window_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The top-level windows of every process that show the main dialog's caption.
std::vector<HWND> MainDialogs() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            if (testing_support::WindowText(window) == testing_support::kMainCaption)
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string ImagePath(DWORD processId) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return std::string();
    char path[MAX_PATH * 4] = {};
    DWORD size = sizeof path;
    const BOOL ok = QueryFullProcessImageNameA(process, 0, path, &size);
    CloseHandle(process);
    return ok ? std::string(path, size) : std::string();
}

TEST(DoubleClickedConsoleTwin, StartsTheDialogProgramBesideItAndEnds) {
    // Not started: it only puts back the settings keys the dialog creates.
    clitest::MainDialog settingsKeys;
    const std::vector<HWND> before = MainDialogs();
    const clitest::RunResult run =
        clitest::RunKelvrane("", clitest::Redirect::PipesOnNewConsole, clitest::kRunTimeoutMs,
                             clitest::Program::Console);
    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    HWND dialog = nullptr;
    ASSERT_TRUE(testing_support::WaitUntil(clitest::kDialogStepTimeoutMs, [&] {
        for (HWND window : MainDialogs()) {
            if (std::find(before.begin(), before.end(), window) == before.end()) dialog = window;
        }
        return dialog != nullptr;
    })) << "no dialog appeared";
    DWORD processId = 0;
    GetWindowThreadProcessId(dialog, &processId);
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    EXPECT_EQ(_stricmp(ImagePath(processId).c_str(), clitest::ProgramPath(clitest::Program::Windowed).c_str()), 0)
        << ImagePath(processId);
    testing_support::PressButton(dialog, IDCANCEL);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, clitest::kDialogStepTimeoutMs), WAIT_OBJECT_0);
    CloseHandle(process);
}

TEST(DoubleClickedConsoleTwin, WithoutTheDialogProgramSaysSoAndWaitsForAKey) {
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(sizeof temp, temp);
    const std::string folder = std::string(temp) + "Kelvrane console twin alone";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string path = folder + "\\Kelvrane.com";
    ASSERT_TRUE(CopyFileA(clitest::ProgramPath(clitest::Program::Console).c_str(), path.c_str(), FALSE));

    clitest::KelvraneRun run;
    std::string error;
    ASSERT_TRUE(run.StartProgram(path, true, "", clitest::Redirect::PipesOnNewConsole, &error)) << error;
    const bool told = testing_support::WaitUntil(clitest::kRunTimeoutMs, [&] {
        return run.ErrorSoFar().find("Press any key to close this window.\r\n") != std::string::npos;
    });
    const std::string said = run.ErrorSoFar();
    // Still there a second after its message: it waits for the key.
    const clitest::RunResult result = run.Finish(1000);
    DeleteFileA(path.c_str());
    RemoveDirectoryA(folder.c_str());

    ASSERT_TRUE(told) << said;
    EXPECT_FALSE(result.ended) << "it ended without waiting for a key: exit code " << result.exitCode;
    const std::vector<std::string> lines = clitest::Lines(said);
    ASSERT_EQ(lines.size(), 3u) << said;
    EXPECT_EQ(lines[0].rfind("Cannot start the Modem Reset dialog, " + folder + "\\Kelvrane.exe: ", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("(error 2)"), std::string::npos) << lines[0];
}

// The same from a folder whose name the 8-bit code page cannot hold ("Ł" is
// in none of the Western ones): the pair is found through the wide calls.
TEST(DoubleClickedConsoleTwin, StartsTheDialogProgramFromAFolderNamedOutsideTheCodePage) {
    clitest::MainDialog settingsKeys;  // puts back the settings keys the dialog creates
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
    const std::wstring folder = std::wstring(temp) + L"Kelvrane \u0141\u00f3d\u017a";
    const std::wstring console = folder + L"\\Kelvrane.com";
    const std::wstring windowed = folder + L"\\Kelvrane.exe";
    CreateDirectoryW(folder.c_str(), nullptr);
    const auto wide = [](const std::string& text) {
        std::wstring result;
        for (char c : text) result.push_back(static_cast<unsigned char>(c));  // the build's paths are ASCII
        return result;
    };
    ASSERT_TRUE(CopyFileW(wide(clitest::ProgramPath(clitest::Program::Console)).c_str(), console.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(wide(clitest::ProgramPath(clitest::Program::Windowed)).c_str(), windowed.c_str(), FALSE));
    const std::vector<HWND> before = MainDialogs();

    std::wstring commandLine = L"\"" + console + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION twin{};
    ASSERT_TRUE(CreateProcessW(console.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                               CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &twin));
    CloseHandle(twin.hThread);
    HWND dialog = nullptr;
    const bool appeared = testing_support::WaitUntil(clitest::kDialogStepTimeoutMs, [&] {
        for (HWND window : MainDialogs()) {
            if (std::find(before.begin(), before.end(), window) == before.end()) dialog = window;
        }
        return dialog != nullptr;
    });
    const bool twinEnded = WaitForSingleObject(twin.hProcess, clitest::kDialogStepTimeoutMs) == WAIT_OBJECT_0;
    DWORD twinExit = 0;
    GetExitCodeProcess(twin.hProcess, &twinExit);
    if (!twinEnded) TerminateProcess(twin.hProcess, 1);  // it waits for a key on failure
    CloseHandle(twin.hProcess);

    std::wstring image;
    if (appeared) {
        DWORD processId = 0;
        GetWindowThreadProcessId(dialog, &processId);
        const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
        if (process != nullptr) {
            wchar_t path[MAX_PATH * 4] = {};
            DWORD size = MAX_PATH * 4;
            if (QueryFullProcessImageNameW(process, 0, path, &size)) image.assign(path, size);
            testing_support::PressButton(dialog, IDCANCEL);
            EXPECT_EQ(WaitForSingleObject(process, clitest::kDialogStepTimeoutMs), WAIT_OBJECT_0);
            CloseHandle(process);
        }
    }
    DeleteFileW(console.c_str());
    DeleteFileW(windowed.c_str());
    RemoveDirectoryW(folder.c_str());

    ASSERT_TRUE(appeared) << "no dialog appeared";
    EXPECT_TRUE(twinEnded) << "Kelvrane.com did not end: it could not start the dialog program";
    EXPECT_EQ(twinExit, 0u);
    EXPECT_EQ(CompareStringOrdinal(image.c_str(), -1, windowed.c_str(), -1, TRUE), CSTR_EQUAL)
        << "the dialog is not the Kelvrane.exe beside the twin";
}

}  // namespace
