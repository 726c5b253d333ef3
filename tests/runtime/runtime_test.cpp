// The stand-ins for parts of the C++ runtime (runtime/runtime_stand_ins.cpp), run
// in runtime_probe.exe: the standard library's misuse errors are still
// exceptions with the library's own message, running out of memory is still
// std::bad_alloc, an exception that nobody catches is named on standard
// error before the program aborts, and so is a failed check of the library's
// own (-D_GLIBCXX_ASSERTIONS).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct ProbeRun {
    bool ended = false;
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

// Everything left in a pipe whose writing end is closed; the C runtime's
// text mode writes "\r\n" for each "\n", which is taken back here.
std::string Drain(HANDLE pipe) {
    std::string text;
    char buffer[512];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            if (buffer[i] != '\r') text.push_back(buffer[i]);
        }
    }
    return text;
}

ProbeRun RunProbe(const std::string& name) {
    ProbeRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!::CreatePipe(&outRead, &outWrite, &inherit, 1 << 16)) return run;
    if (!::CreatePipe(&errRead, &errWrite, &inherit, 1 << 16)) {
        ::CloseHandle(outRead);
        ::CloseHandle(outWrite);
        return run;
    }
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    std::string commandLine = "\"" RUNTIME_PROBE_EXE "\" " + name;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                          nullptr, nullptr, &startup, &process);
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    if (started) {
        // The probe writes a few lines, well inside the pipes' buffers.
        if (::WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
            run.ended = true;
            ::GetExitCodeProcess(process.hProcess, &run.exitCode);
        } else {
            ::TerminateProcess(process.hProcess, 1);
            ::WaitForSingleObject(process.hProcess, 5000);
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        run.out = Drain(outRead);
        run.err = Drain(errRead);
    } else {
        run.err = "cannot start " RUNTIME_PROBE_EXE ": error " + std::to_string(::GetLastError());
    }
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    return run;
}

struct CaughtCase {
    const char* name;
    const char* expectedOut;
};

// The library's message survives; the kind tells bad_alloc from the rest.
const CaughtCase kCaught[] = {
    {"substr", "caught exception: basic_string::substr: __pos (which is 5) > this->size() (which is 2)\n"},
    {"string-reserve", "caught exception: basic_string::_M_create\n"},
    {"string-from-null", "caught exception: basic_string: construction from null is not valid\n"},
    {"vector-reserve", "caught exception: vector::reserve\n"},
    {"out-of-memory", "caught bad_alloc: std::bad_alloc\n"},
    {"array-too-long", "caught bad_alloc: std::bad_array_new_length\n"},
};

TEST(RuntimeStandIns, LibraryMisuseThrowsAnExceptionWithTheLibrarysMessage) {
    for (const CaughtCase& want : kCaught) {
        SCOPED_TRACE(want.name);
        const ProbeRun run = RunProbe(want.name);
        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_EQ(run.out, want.expectedOut);
    }
}

// As the runtime's own handler does, except that the type's name is the one
// the compiler records (not demangled); msvcrt's abort() ends with code 3.
TEST(RuntimeStandIns, UncaughtExceptionIsNamedThenTheProgramAborts) {
    const ProbeRun run = RunProbe("uncaught");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 3u);
    EXPECT_EQ(run.err.rfind("terminate called after throwing an instance of '10ProbeError'\n"
                            "  what():  probe failure\n",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(RuntimeStandIns, TerminateWithoutAnExceptionSaysSo) {
    const ProbeRun run = RunProbe("terminate");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 3u);
    EXPECT_EQ(run.err.rfind("terminate called without an active exception\n", 0), 0u) << run.err;
}

struct FailedCheckCase {
    const char* name;
    const char* header;     // where the check is, as FILE in FILE:LINE
    const char* function;   // a piece of the checking function's name
    const char* condition;  // the check, as the library words it
};

const FailedCheckCase kFailedChecks[] = {
    {"vector-index", "/bits/stl_vector.h:", "operator[]", "__n < this->size()"},
    {"string-index", "/bits/basic_string.h:", "operator[]", "__pos <= size()"},
};

// An index past the end is stopped before it is read: the report names the
// library's header, line, function and condition, then the program aborts.
TEST(RuntimeStandIns, FailedLibraryCheckIsReportedThenTheProgramAborts) {
    for (const FailedCheckCase& want : kFailedChecks) {
        SCOPED_TRACE(want.name);
        const ProbeRun run = RunProbe(want.name);
        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, 3u) << run.err;
        EXPECT_EQ(run.out, "");
        const std::string ending = std::string("Assertion '") + want.condition + "' failed.\n";
        ASSERT_GE(run.err.size(), ending.size()) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - ending.size()), ending) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        const std::size_t header = run.err.find(want.header);
        ASSERT_NE(header, std::string::npos) << run.err;
        const std::size_t line = header + std::string(want.header).size();
        EXPECT_TRUE(line < run.err.size() && run.err[line] >= '1' && run.err[line] <= '9') << run.err;
        const std::size_t function = run.err.find(want.function, header);
        EXPECT_NE(function, std::string::npos) << run.err;
    }
}

}  // namespace
