#include "start_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

namespace kelvrane {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t SkipBlanks(const std::string& text, std::size_t i) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i;
}

// `prefix` followed by `text` in UTF-16, with a terminator. A vector rather
// than std::wstring, whose library instantiation would add some 35 KB to the
// programs for this one buffer.
std::vector<wchar_t> WidenAfter(const wchar_t* prefix, const std::string& text) {
    std::vector<wchar_t> wide;
    for (const wchar_t* c = prefix; *c != L'\0'; ++c) wide.push_back(*c);
    const int size = static_cast<int>(text.size());
    const int length = size == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (length > 0) {
        const std::size_t start = wide.size();
        wide.resize(start + static_cast<std::size_t>(length));
        MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[start], length);
    }
    wide.push_back(L'\0');
    return wide;
}

std::string Narrow(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return std::string();
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], length, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(length - 1));  // the terminator
    return narrow;
}

// The arguments in `tail`, the command line after its program name, split by
// CommandLineToArgvW. That call treats its first word as a program name, with
// rules of its own, so a placeholder name goes first and is dropped again.
std::vector<std::string> SplitArguments(const std::string& tail) {
    std::vector<std::string> arguments;
    if (SkipBlanks(tail, 0) == tail.size()) return arguments;
    const std::vector<wchar_t> line = WidenAfter(L"x ", tail);
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.data(), &count);
    if (argv == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(Narrow(argv[i]));
    LocalFree(argv);
    return arguments;
}

// The length of the program name at the start of `commandLine` (from
// `start`, after leading blanks), by the platform's rule: up to the next
// quote when it starts with one, else up to the first blank.
std::size_t ProgramNameEnd(const std::string& commandLine, std::size_t start) {
    std::size_t i = start;
    if (i < commandLine.size() && commandLine[i] == '"') {
        const std::size_t close = commandLine.find('"', i + 1);
        return close == std::string::npos ? commandLine.size() : close + 1;
    }
    while (i < commandLine.size() && !IsBlank(commandLine[i])) ++i;
    return i;
}

// Whether `text` holds `path` at `start`; Windows file names are compared
// without regard to case.
bool SamePath(const std::string& text, std::size_t start, const std::string& path) {
    if (path.empty() || start + path.size() > text.size()) return false;
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.data() + start,
                          static_cast<int>(path.size()), path.data(),
                          static_cast<int>(path.size())) == CSTR_EQUAL;
}

// Every name by which a command line may give the program at `modulePath`
// without quotes, longest first: the full path and each tail of it that
// starts at a folder separator or just after one, each with and without the
// file's extension.
std::vector<std::string> UnquotedNames(const std::string& modulePath) {
    std::vector<std::string> tails{modulePath};
    for (std::size_t i = 0; i < modulePath.size(); ++i) {
        if (modulePath[i] != '\\' && modulePath[i] != '/') continue;
        tails.push_back(modulePath.substr(i));
        if (i + 1 < modulePath.size()) tails.push_back(modulePath.substr(i + 1));
    }
    std::vector<std::string> names;
    for (const std::string& tail : tails) {
        names.push_back(tail);
        const std::size_t dot = tail.find_last_of('.');
        const std::size_t slash = tail.find_last_of("\\/");
        if (dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1))
            names.push_back(tail.substr(0, dot));
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() > b.size();
    });
    return names;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> parts;
    const std::size_t start = SkipBlanks(commandLine, 0);
    if (start == commandLine.size()) return parts;
    const std::size_t end = ProgramNameEnd(commandLine, start);
    std::string program = commandLine.substr(start, end - start);
    if (!program.empty() && program.front() == '"') {
        program.erase(0, 1);
        if (!program.empty() && program.back() == '"') program.pop_back();
    }
    parts.push_back(program);
    for (std::string& argument : SplitArguments(commandLine.substr(end)))
        parts.push_back(std::move(argument));
    return parts;
}

std::vector<std::string> ArgumentsAfterProgram(const std::string& commandLine,
                                               const std::string& modulePath) {
    const std::size_t start = SkipBlanks(commandLine, 0);
    if (start < commandLine.size() && commandLine[start] != '"') {
        // An unquoted program path may hold blanks: the line then starts with
        // the module's own path, or its tail from some folder on (a path
        // relative to the current folder or drive), with or without the
        // extension. The longest such name that ends at a blank is the program.
        for (const std::string& name : UnquotedNames(modulePath)) {
            const std::size_t end = start + name.size();
            if (SamePath(commandLine, start, name) &&
                (end == commandLine.size() || IsBlank(commandLine[end])))
                return SplitArguments(commandLine.substr(end));
        }
    }
    std::vector<std::string> arguments = SplitCommandLine(commandLine);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

bool IsSwitch(const std::string& argument) {
    return !argument.empty() && (argument[0] == '/' || argument[0] == '-');
}

StartChoice ChooseStart(const std::string& commandLine, const std::string& modulePath) {
    StartChoice choice;
    choice.arguments = ArgumentsAfterProgram(commandLine, modulePath);
    choice.runCommandLine = !choice.arguments.empty() && IsSwitch(choice.arguments.front());
    return choice;
}

std::string ModulePath() {
    // Long paths need more than MAX_PATH; the call says so by filling the
    // whole buffer.
    for (DWORD size = MAX_PATH + 1; size <= 32768; size *= 2) {
        std::string path(size, '\0');
        const DWORD length = GetModuleFileNameA(nullptr, &path[0], size);
        if (length == 0) return std::string();
        if (length < size) {
            path.resize(length);
            return path;
        }
    }
    return std::string();
}

std::vector<std::string> ProcessArguments() {
    return ArgumentsAfterProgram(GetCommandLineA(), ModulePath());
}

StartChoice ChooseProcessStart() { return ChooseStart(GetCommandLineA(), ModulePath()); }

}  // namespace kelvrane
