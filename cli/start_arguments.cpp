#include "start_arguments.h"

#include <windows.h>
#include <shellapi.h>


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

// The full path that `name` stands for (GetFullPathName: relative to the
// current folder or drive, either slash, "." and ".." resolved), in UTF-16
// with its terminator; empty when the system cannot say.
std::vector<wchar_t> FullPath(const std::string& name) {
    const std::vector<wchar_t> wide = WidenAfter(L"", name);
    std::vector<wchar_t> full(MAX_PATH + 1);
    for (;;) {
        const DWORD length =
            GetFullPathNameW(wide.data(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return std::vector<wchar_t>();
        if (length < full.size()) {
            full.resize(length + 1);
            return full;
        }
        full.resize(length);  // the size asked for, terminator included
    }
}

// Windows compares file names ordinally, without regard to case.
bool SamePath(const std::vector<wchar_t>& a, const std::vector<wchar_t>& b) {
    return !a.empty() && !b.empty() &&
           CompareStringOrdinal(a.data(), -1, b.data(), -1, TRUE) == CSTR_EQUAL;
}

// Whether `name`, unquoted, names the program at `modulePath`: its full path
// is the module's, with or without the module's extension.
bool NamesModule(const std::string& name, const std::string& modulePath) {
    const std::vector<wchar_t> module = WidenAfter(L"", modulePath);
    if (SamePath(FullPath(name), module)) return true;
    const std::size_t dot = modulePath.find_last_of('.');
    const std::size_t slash = modulePath.find_last_of("\\/");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return SamePath(FullPath(name + modulePath.substr(dot)), module);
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
    if (start < commandLine.size() && commandLine[start] != '"' && !modulePath.empty()) {
        // An unquoted program path may hold blanks. The longest part of the
        // line that ends at a blank and names the module (by its full path)
        // is the program, however it was spelt.
        for (std::size_t end = commandLine.size(); end > start; --end) {
            if (end < commandLine.size() && !IsBlank(commandLine[end])) continue;
            if (IsBlank(commandLine[end - 1])) continue;
            if (NamesModule(commandLine.substr(start, end - start), modulePath))
                return SplitArguments(commandLine.substr(end));
        }
    }
    std::vector<std::string> arguments = SplitCommandLine(commandLine);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

StartChoice ChooseStart(const std::string& commandLine, const std::string& modulePath) {
    StartChoice choice;
    choice.arguments = ArgumentsAfterProgram(commandLine, modulePath);
    choice.runCommandLine = !choice.arguments.empty() && IsSwitch(choice.arguments.front());
    return choice;
}

std::vector<std::string> ProcessArguments() {
    return ArgumentsAfterProgram(GetCommandLineA(), ModulePath());
}

StartChoice ChooseProcessStart() { return ChooseStart(GetCommandLineA(), ModulePath()); }

}  // namespace kelvrane
