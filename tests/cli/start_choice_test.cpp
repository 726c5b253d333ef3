// Which starts run the command line and which show the dialog, decided on the
// raw command line the program is given, in-process. Many of these lines are
// hard to make under Wine (it quotes an unquoted program path when it has to
// find the program itself), so the decision is shown here on the strings;
// start_test.cpp starts the real program with some of them.
#include "start_arguments.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

#include <string>
#include <vector>

namespace {

constexpr char kModule[] = "C:\\Program Files\\Kelvrane\\Kelvrane.exe";

struct StartCase {
    const char* what;
    const char* commandLine;
    bool runCommandLine;
    std::vector<std::string> arguments;
};

// Relative program paths are read from the current folder: each table runs
// in a folder of its own, put back afterwards.
class InFolder {
public:
    explicit InFolder(const char* folder) {
        GetCurrentDirectoryA(sizeof previous_, previous_);
        changed_ = SetCurrentDirectoryA(folder) != FALSE;
    }
    ~InFolder() { SetCurrentDirectoryA(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    bool changed() const { return changed_; }

private:
    char previous_[MAX_PATH + 1] = {};
    bool changed_ = false;
};

void ExpectChoices(const StartCase* begin, const StartCase* end) {
    for (const StartCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(std::string(c->what) + ": " + c->commandLine);
        const kelvrane::StartChoice choice = kelvrane::ChooseStart(c->commandLine, kModule);
        EXPECT_EQ(choice.runCommandLine, c->runCommandLine);
        EXPECT_EQ(choice.arguments, c->arguments);
    }
}

TEST(ChooseStart, OnlyASwitchFirstSelectsTheCommandLine) {
    const InFolder root("C:\\");
    ASSERT_TRUE(root.changed());
    const StartCase cases[] = {
        // Bare starts.
        {"quoted path with blanks", "\"C:\\Program Files\\Kelvrane\\Kelvrane.exe\"", false, {}},
        {"unquoted path with blanks", "C:\\Program Files\\Kelvrane\\Kelvrane.exe", false, {}},
        {"unquoted path with blanks and a trailing blank",
         "C:\\Program Files\\Kelvrane\\Kelvrane.exe ", false, {}},
        {"unquoted path without its extension", "C:\\Program Files\\Kelvrane\\Kelvrane", false, {}},
        {"unquoted path in another case", "c:\\PROGRAM FILES\\kelvrane\\KELVRANE.EXE", false, {}},
        {"program name alone", "Kelvrane.exe", false, {}},
        {"program name without extension", "Kelvrane", false, {}},
        {"empty line", "", false, {}},
        // Switches, after every form of the program's own path.
        {"quoted path, /list", "\"C:\\Program Files\\Kelvrane\\Kelvrane.exe\" /list", true, {"/list"}},
        {"unquoted path with blanks, /list", "C:\\Program Files\\Kelvrane\\Kelvrane.exe /list", true,
         {"/list"}},
        {"unquoted path with a tab, /list", "C:\\Program Files\\Kelvrane\\Kelvrane.exe\t/list", true,
         {"/list"}},
        {"unquoted path without extension, /list", "C:\\Program Files\\Kelvrane\\Kelvrane /list", true,
         {"/list"}},
        {"program name alone, /list", "Kelvrane.exe /list", true, {"/list"}},
        {"unquoted relative path with blanks, /list", "Program Files\\Kelvrane\\Kelvrane.exe /list", true,
         {"/list"}},
        {"unquoted path from the drive's root, no extension, /list",
         "\\Program Files\\Kelvrane\\Kelvrane /list", true, {"/list"}},
        {"unquoted path with forward slashes, /list", "C:/Program Files/Kelvrane/Kelvrane.exe /list", true,
         {"/list"}},
        {"unquoted path through another folder, /list",
         "C:\\Program Files\\Other Tools\\..\\Kelvrane\\Kelvrane.exe /list", true, {"/list"}},
        {"/reset with a port", "Kelvrane.exe /reset COM5", true, {"/reset", "COM5"}},
        {"unquoted path, /reset with a hold",
         "C:\\Program Files\\Kelvrane\\Kelvrane.exe /reset COM5 /low-ms 500", true,
         {"/reset", "COM5", "/low-ms", "500"}},
        {"/?", "Kelvrane.exe /?", true, {"/?"}},
        {"dash form", "Kelvrane.exe -RESET com5", true, {"-RESET", "com5"}},
        {"/low-ms first", "Kelvrane.exe /low-ms 5 /reset COM5", true, {"/low-ms", "5", "/reset", "COM5"}},
        {"an unknown switch still means the command line", "Kelvrane.exe /bogus", true, {"/bogus"}},
        // Files dropped on the program and stray words: the dialog.
        {"dropped file with blanks",
         "\"C:\\Program Files\\Kelvrane\\Kelvrane.exe\" \"C:\\Users\\Ann\\My Notes\\modem.txt\"", false,
         {"C:\\Users\\Ann\\My Notes\\modem.txt"}},
        {"dropped file, unquoted program path",
         "C:\\Program Files\\Kelvrane\\Kelvrane.exe C:\\Users\\Ann\\modem.txt", false,
         {"C:\\Users\\Ann\\modem.txt"}},
        {"two dropped files", "Kelvrane.exe C:\\a.txt C:\\b.txt", false, {"C:\\a.txt", "C:\\b.txt"}},
        {"dropped file, relative unquoted program path", "Files\\Kelvrane\\Kelvrane.exe C:\\a.txt", false,
         {"C:\\a.txt"}},
        {"stray word from a shortcut", "\"C:\\Program Files\\Kelvrane\\Kelvrane.exe\" open", false,
         {"open"}},
        {"stray word, then a switch", "Kelvrane.exe COM5 /list", false, {"COM5", "/list"}},
        {"empty first argument", "Kelvrane.exe \"\" /list", false, {"", "/list"}},
        // Another program whose path begins like ours is not ours.
        {"a longer file name", "C:\\Program Files\\Kelvrane\\Kelvrane.exe.bak /list", false,
         {"Files\\Kelvrane\\Kelvrane.exe.bak", "/list"}},
    };
    ExpectChoices(std::begin(cases), std::end(cases));
}

TEST(ChooseStart, AnUnquotedRelativePathIsReadFromTheCurrentFolder) {
    const InFolder windows("C:\\windows");
    ASSERT_TRUE(windows.changed());
    const StartCase cases[] = {
        {"up a folder, with blanks, /list", "..\\Program Files\\Kelvrane\\Kelvrane.exe /list", true,
         {"/list"}},
        {"up a folder, forward slashes, no extension, /list", "../Program Files/Kelvrane/Kelvrane /list",
         true, {"/list"}},
        // From C:\windows this path names another file: its first word is the program.
        {"a relative path that is not ours", "Program Files\\Kelvrane\\Kelvrane.exe /list", false,
         {"Files\\Kelvrane\\Kelvrane.exe", "/list"}},
    };
    ExpectChoices(std::begin(cases), std::end(cases));
}

// The program's own path past MAX_PATH, with blanks, given unquoted: it is
// read whole (its full path too), not cut at MAX_PATH and then split at its
// first blank. (The real program from such a path: long_path_test.sh.)
TEST(ChooseStart, AProgramPathPastMaxPathIsReadWhole) {
    const InFolder root("C:\\");
    ASSERT_TRUE(root.changed());
    std::string folder = "C:\\Kelvrane";
    for (int i = 0; i < 6; ++i) folder += "\\a folder with blanks whose name is long, number " + std::to_string(i);
    const std::string module = folder + "\\Kelvrane.exe";
    ASSERT_GT(module.size(), static_cast<std::size_t>(MAX_PATH));
    std::string slashes = folder + "/Kelvrane";
    for (char& c : slashes) c = c == '\\' ? '/' : c;
    const struct {
        std::string commandLine;
        bool runCommandLine;
        std::vector<std::string> arguments;
    } cases[] = {
        {module + " /list", true, {"/list"}},
        {module, false, {}},
        {slashes + " /reset COM5", true, {"/reset", "COM5"}},
        {"\"" + module + "\" /list", true, {"/list"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        const kelvrane::StartChoice choice = kelvrane::ChooseStart(c.commandLine, module);
        EXPECT_EQ(choice.runCommandLine, c.runCommandLine);
        EXPECT_EQ(choice.arguments, c.arguments);
    }
}

TEST(ChooseStart, ThisProcessArgumentsAreTheCRuntimes) {
    const std::string module = kelvrane::ModulePath();
    ASSERT_GT(module.size(), 4u);
    EXPECT_EQ(module.substr(module.size() - 4), ".exe");
    const std::vector<std::string> runtime(__argv + 1, __argv + __argc);
    EXPECT_EQ(kelvrane::ProcessArguments(), runtime) << GetCommandLineA();
}

}  // namespace
