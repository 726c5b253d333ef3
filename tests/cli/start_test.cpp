// Which starts of the real Kelvrane.exe show the dialog and which run the
// command line: a file dropped on the program or a stray word shows the
// dialog; a switch runs the command line also from a folder whose path has
// blanks, with the program's path quoted or not. Wine hands an unquoted
// program path on as it is when the program is named apart (CreateProcess's
// first argument), as Windows does; searching for it, Wine would quote it.
#include "kelvrane_run.h"
#include "main_dialog.h"
#include "sim_port_fixture.h"

#include "app_process.h"
#include "window_probe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class StartTest : public testsupport::SimPortTest {
protected:
    StartTest() : SimPortTest("COM74") {}
};

TEST_F(StartTest, AFileOrAStrayWordShowsTheDialog) {
    const char* const starts[] = {
        "\"C:\\users\\Public\\My Documents\\modem notes.txt\"",  // dropped on the program
        "C:\\modem.txt",
        "open",  // added by a shortcut or a launcher
        "COM74 /list",
    };
    for (const char* arguments : starts) {
        SCOPED_TRACE(arguments);
        clitest::MainDialog dialog;
        std::string error;
        ASSERT_TRUE(dialog.Start(&error, arguments)) << error;
        DWORD exitCode = 99;
        EXPECT_TRUE(dialog.Close(&exitCode));
        EXPECT_EQ(exitCode, 0u);
        EXPECT_TRUE(Events().empty()) << "the port was used";
    }
}

// A copy of Kelvrane.exe in a folder whose path has blanks, removed again
// afterwards.
class ProgramInFolderWithBlanks {
public:
    ProgramInFolderWithBlanks() {
        char temp[MAX_PATH + 1] = {};
        GetTempPathA(sizeof temp, temp);
        folder_ = std::string(temp) + "Kelvrane start test";
        CreateDirectoryA(folder_.c_str(), nullptr);
        path_ = folder_ + "\\Kelvrane.exe";
        copied_ = CopyFileA(testing_support::KelvraneExe().c_str(), path_.c_str(), FALSE) != FALSE;
    }
    ~ProgramInFolderWithBlanks() {
        DeleteFileA(path_.c_str());
        RemoveDirectoryA(folder_.c_str());
    }
    ProgramInFolderWithBlanks(const ProgramInFolderWithBlanks&) = delete;
    ProgramInFolderWithBlanks& operator=(const ProgramInFolderWithBlanks&) = delete;

    bool copied() const { return copied_; }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
    bool copied_ = false;
};

TEST_F(StartTest, ListRunsFromAFolderWithBlanksWithThePathQuotedOrNot) {
    ProgramInFolderWithBlanks program;
    ASSERT_TRUE(program.copied()) << "cannot copy the program to " << program.path();
    ASSERT_NE(program.path().find(' '), std::string::npos);

    for (const bool quoted : {true, false}) {
        SCOPED_TRACE(quoted ? "quoted program path" : "unquoted program path");
        const clitest::RunResult run = clitest::RunProgram(program.path(), quoted, "/list");
        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("COM74\r\n"), std::string::npos) << run.out;
    }
}

// A program path spelt otherwise than the module's own path still runs the
// command line when it names the program: with forward slashes, and relative
// to the current folder through "..", blanks in both.
TEST_F(StartTest, ListRunsFromAnUnquotedPathSpeltAnotherWay) {
    ProgramInFolderWithBlanks program;
    ASSERT_TRUE(program.copied()) << "cannot copy the program to " << program.path();
    const std::string& path = program.path();
    const std::size_t slash = path.find_last_of('\\');
    const std::size_t parentEnd = path.find_last_of('\\', slash - 1);
    // A sibling of the program's folder, whose path has blanks too.
    const std::string sibling = path.substr(0, parentEnd) + "\\Kelvrane other folder";
    CreateDirectoryA(sibling.c_str(), nullptr);
    char previous[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof previous, previous);

    std::string forward = path;
    for (char& c : forward) c = c == '\\' ? '/' : c;
    const std::string relative = "..\\" + path.substr(parentEnd + 1);
    for (const std::string& spelling : {forward, relative}) {
        SCOPED_TRACE(spelling);
        // The parent resolves a relative program from its own folder, the
        // child from the one it is started in: both are the sibling.
        ASSERT_TRUE(SetCurrentDirectoryA(sibling.c_str()));
        clitest::KelvraneRun run;
        std::string error;
        const bool started =
            run.StartProgram(spelling, false, "/list", clitest::Redirect::Pipes, &error, sibling.c_str());
        SetCurrentDirectoryA(previous);
        ASSERT_TRUE(started) << error;
        const clitest::RunResult result = run.Finish();
        ASSERT_TRUE(result.ended) << "the dialog opened instead";
        EXPECT_EQ(result.exitCode, 0u) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find("COM74\r\n"), std::string::npos) << result.out;
    }
    RemoveDirectoryA(sibling.c_str());
}

TEST_F(StartTest, AnUnquotedProgramPathAloneShowsTheDialog) {
    ProgramInFolderWithBlanks program;
    ASSERT_TRUE(program.copied()) << "cannot copy the program to " << program.path();
    // Not started: it only puts back the settings keys the dialog creates.
    clitest::MainDialog settingsKeys;
    clitest::KelvraneRun run;
    std::string error;
    ASSERT_TRUE(run.StartProgram(program.path(), false, "", clitest::Redirect::Pipes, &error)) << error;

    HWND dialog = nullptr;
    EXPECT_TRUE(testing_support::WaitUntil(clitest::kDialogStepTimeoutMs, [&] {
        for (HWND window : testing_support::TopLevelWindows(run.Id())) {
            if (testing_support::WindowText(window) == testing_support::kMainCaption) dialog = window;
        }
        return dialog != nullptr;
    }));
    if (dialog != nullptr) testing_support::PressButton(dialog, IDCANCEL);
    const clitest::RunResult ended = run.Finish(clitest::kDialogStepTimeoutMs);
    EXPECT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitCode, 0u);
    EXPECT_EQ(ended.err, "") << "a usage text means the command line ran";
}

}  // namespace
