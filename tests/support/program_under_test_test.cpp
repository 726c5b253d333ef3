// Which program the tests drive: this build's 64-bit Kelvrane.exe, or the
// one KELVRANE_EXE names (scripts/test-win32.sh: the shipped 32-bit file). It
// must start as the kind of process its header asks for, so a run against
// the 32-bit file shows it ran 32-bit code. The path and the machine go into
// the XML report, where scripts/test-win32.sh checks them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app_process.h"

namespace {

TEST(ProgramUnderTest, StartsAsTheKindOfProcessItsHeaderNames) {
    const std::string exe = testing_support::KelvraneExe();
    const WORD machine = testing_support::ExecutableMachine(exe);
    ASSERT_TRUE(machine == IMAGE_FILE_MACHINE_I386 || machine == IMAGE_FILE_MACHINE_AMD64)
        << exe << " is no x86 or x64 Windows program (machine " << machine << ")";
    const bool x86 = machine == IMAGE_FILE_MACHINE_I386;

    testing_support::AppProcess app;
    std::string error;
    ASSERT_TRUE(app.Start(exe, "/?", &error)) << error;
    EXPECT_EQ(app.IsWow64(), x86) << exe;
    DWORD exitCode = 99;
    EXPECT_TRUE(app.WaitForExit(30000, &exitCode));
    EXPECT_EQ(exitCode, 0u) << "/? shows the usage and ends with 0";

    RecordProperty("program", exe);
    RecordProperty("machine", x86 ? "x86" : "x64");
}

}  // namespace
