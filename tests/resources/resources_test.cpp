// Opens the built executables, the 64-bit ones that run here and the 32-bit
// ones that ship, Kelvrane.exe and its console twin Kelvrane.com, as data and
// checks the resources each one carries: the two dialog templates and the
// system-menu text (Kelvrane.exe only), the icon group, the version record and
// the manifest; the Event Log message table (a sentence for each event the
// watch reports, under its ID); and which subsystem each one is for.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <map>
#include <set>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "dialog_template.h"
#include "event_log_ids.h"
#include "message_table.h"
#include "resource_module.h"
#include "xml_reader.h"

namespace resource_check {
namespace {

struct Executable {
    const char* label;
    const char* path;
    const char* whenMissing;
    const char* fileName;
    const char* description;  // the version record's
    WORD subsystem;
};

const char kBuild64[] = "build the program first";
const char kBuild32[] = "build the 32-bit program first (scripts/build.sh)";

const Executable kWindowedPrograms[] = {
    {"win64", KELVRANE_EXE_64, kBuild64, "Kelvrane.exe", "Kelvrane", IMAGE_SUBSYSTEM_WINDOWS_GUI},
    {"win32", KELVRANE_EXE_32, kBuild32, "Kelvrane.exe", "Kelvrane", IMAGE_SUBSYSTEM_WINDOWS_GUI},
};

const Executable kConsolePrograms[] = {
    {"win64_console", KELVRANE_COM_64, kBuild64, "Kelvrane.com", "Kelvrane command line",
     IMAGE_SUBSYSTEM_WINDOWS_CUI},
    {"win32_console", KELVRANE_COM_32, kBuild32, "Kelvrane.com", "Kelvrane command line",
     IMAGE_SUBSYSTEM_WINDOWS_CUI},
};

// Names a case by its build in gtest's output instead of dumping its bytes.
void PrintTo(const Executable& executable, std::ostream* out)
{
    *out << executable.label;
}

// ---- Dialog templates ------------------------------------------------------

constexpr std::uint16_t kButtonAtom = 0x80;
constexpr std::uint16_t kStaticAtom = 0x82;
constexpr std::uint16_t kComboBoxAtom = 0x85;

struct ExpectedDialog {
    WORD id;
    std::uint32_t style;
    std::optional<std::uint32_t> exStyle;
    std::optional<POINT> origin;
    std::int16_t cx, cy;
    const wchar_t* caption;
    std::uint16_t pointSize;
    std::uint16_t weight;
    std::uint8_t charset;
    const wchar_t* typeface;
};

const ExpectedDialog kDialogs[] = {
    {102, 0x90CE004C, 0x00040000, POINT{0, 0}, 255, 122, L"Brannoc Modem Reset Utility",
     8, 400, 0, L"MS Shell Dlg"},
    {100, 0x80C800C8, std::nullopt, std::nullopt, 170, 62, L"About Kelvrane",
     8, 0, 1, L"MS Shell Dlg"},
};

struct ExpectedControl {
    WORD dialog;
    std::int32_t id;
    std::uint16_t classAtom;
    const wchar_t* className;
    const wchar_t* text;  // nullptr: any text that is not empty
    std::int16_t x, y, cx, cy;
    std::uint32_t style;
};

const wchar_t kInstructions[] =
    L"Steps to perform modem reset:  Make sure no application is connected to the COM port.  "
    L"1) enter/select COM port mapped to modem.   2) click Connect button.    "
    L"3) click Modem Reset button.    4) click Close/Exit button.";

// Every control of both dialogs, in template (tab) order.
const ExpectedControl kControls[] = {
    {102, 2, kButtonAtom, L"Button", L"Close / Exit", 115, 43, 66, 14, 0x50010000},
    {102, 1002, kButtonAtom, L"Button", L"Connect", 27, 16, 50, 14, 0x50010000},
    {102, 1006, kComboBoxAtom, L"ComboBox", L"", 115, 16, 66, 48, 0x50210102},
    {102, 1007, kButtonAtom, L"Button", L"Modem Reset", 27, 43, 63, 14, 0x50010000},
    {102, -1, kStaticAtom, L"Static", kInstructions, 30, 65, 192, 50, 0x50020000},
    {100, -1, kStaticAtom, L"Static", L"Brannoc Modem Reset v1.0", 42, 14, 114, 8, 0x50020080},
    {100, 1, kButtonAtom, L"Button", L"OK", 113, 41, 50, 14, 0x50030001},
    {100, -1, kStaticAtom, L"Static", nullptr, 42, 26, 114, 8, 0x50020080},
};

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

// Styles read best in hexadecimal, as they are written in the resource script.
std::string Hex(std::uint32_t value)
{
    char text[16];
    wsprintfA(text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

std::string Describe(const NameOrOrdinal& field)
{
    return field.isOrdinal ? "ordinal " + std::to_string(field.ordinal)
                           : "\"" + Narrow(field.name) + "\"";
}

// The platform accepts a predefined class as its atom or by its name.
bool IsClass(const NameOrOrdinal& field, std::uint16_t atom, const wchar_t* name)
{
    if (field.isOrdinal)
        return field.ordinal == atom;
    return CompareStringOrdinal(field.name.c_str(), -1, name, -1, TRUE) == CSTR_EQUAL;
}

// ---- Fixture -----------------------------------------------------------------

class ExecutableResources : public ::testing::TestWithParam<Executable> {
protected:
    void SetUp() override
    {
        const Executable& exe = GetParam();
        if (GetFileAttributesA(exe.path) == INVALID_FILE_ATTRIBUTES)
            FAIL() << exe.path << " is missing: " << exe.whenMissing;
        std::string error;
        ASSERT_TRUE(m_module.Open(exe.path, &error)) << error;
    }

    std::vector<std::uint8_t> Resource(LPCSTR type, WORD id)
    {
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(m_module.Read(type, id, &bytes, &error)) << error;
        return bytes;
    }

    ResourceModule m_module;
};

// What only the windowed program carries: the dialogs and the system menu's text.
class WindowedProgramResources : public ExecutableResources {};

// The subsystem field of a PE file's optional header, which sits at the same
// offset in 32-bit and 64-bit images; 0 when the file is no PE image.
WORD Subsystem(const char* path)
{
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    std::vector<std::uint8_t> head(4096);
    DWORD read = 0;
    const BOOL ok = ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &read, nullptr);
    CloseHandle(file);
    if (!ok)
        return 0;
    head.resize(read);
    try {
        ByteReader dos(head);
        if (dos.Word() != IMAGE_DOS_SIGNATURE)
            return 0;
        ByteReader atNewHeader(head);
        atNewHeader.Skip(offsetof(IMAGE_DOS_HEADER, e_lfanew));
        ByteReader pe(head);
        pe.Skip(atNewHeader.Dword());
        if (pe.Dword() != IMAGE_NT_SIGNATURE)
            return 0;
        pe.Skip(sizeof(IMAGE_FILE_HEADER) + offsetof(IMAGE_OPTIONAL_HEADER32, Subsystem));
        return pe.Word();
    } catch (const std::exception&) {
        return 0;
    }
}

TEST_P(ExecutableResources, IsBuiltForItsSubsystem)
{
    EXPECT_EQ(Subsystem(GetParam().path), GetParam().subsystem)
        << "2 is a windowed program, 3 a console program";
}

TEST_P(WindowedProgramResources, DialogTemplatesHaveTheirFrameFontAndControls)
{
    for (const ExpectedDialog& want : kDialogs) {
        SCOPED_TRACE("dialog " + std::to_string(want.id));
        const std::vector<std::uint8_t> bytes = Resource(RT_DIALOG, want.id);
        if (bytes.empty())
            continue;
        DialogTemplate dialog;
        try {
            dialog = ParseDialogTemplateEx(bytes);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(Hex(dialog.style), Hex(want.style));
        if (want.exStyle) {
            EXPECT_EQ(Hex(dialog.exStyle), Hex(*want.exStyle));
        }
        if (want.origin) {
            EXPECT_EQ(dialog.x, want.origin->x);
            EXPECT_EQ(dialog.y, want.origin->y);
        }
        EXPECT_EQ(dialog.cx, want.cx);
        EXPECT_EQ(dialog.cy, want.cy);
        EXPECT_EQ(Narrow(dialog.caption), Narrow(want.caption));
        EXPECT_TRUE(!dialog.menu.isOrdinal && dialog.menu.name.empty())
            << "menu " << Describe(dialog.menu);
        EXPECT_TRUE(!dialog.windowClass.isOrdinal && dialog.windowClass.name.empty())
            << "window class " << Describe(dialog.windowClass);
        ASSERT_TRUE(dialog.hasFont);
        EXPECT_EQ(dialog.pointSize, want.pointSize);
        EXPECT_EQ(dialog.weight, want.weight);
        EXPECT_EQ(dialog.italic, 0);
        EXPECT_EQ(dialog.charset, want.charset);
        EXPECT_EQ(Narrow(dialog.typeface), Narrow(want.typeface));

        std::size_t index = 0;
        for (const ExpectedControl& control : kControls) {
            if (control.dialog != want.id)
                continue;
            SCOPED_TRACE("control " + std::to_string(index) + " (id " +
                         std::to_string(control.id) + ")");
            if (index >= dialog.items.size()) {
                ADD_FAILURE() << "the template has only " << dialog.items.size() << " controls";
                break;
            }
            const DialogItem& item = dialog.items[index++];
            EXPECT_EQ(item.id, control.id);
            EXPECT_TRUE(IsClass(item.windowClass, control.classAtom, control.className))
                << "class " << Describe(item.windowClass);
            EXPECT_FALSE(item.text.isOrdinal) << "text " << Describe(item.text);
            if (control.text != nullptr) {
                EXPECT_EQ(Narrow(item.text.name), Narrow(control.text));
            } else {
                EXPECT_FALSE(item.text.name.empty());
            }
            EXPECT_EQ(item.x, control.x);
            EXPECT_EQ(item.y, control.y);
            EXPECT_EQ(item.cx, control.cx);
            EXPECT_EQ(item.cy, control.cy);
            EXPECT_EQ(Hex(item.style), Hex(control.style));
            EXPECT_EQ(Hex(item.exStyle), Hex(0));
        }
        EXPECT_EQ(dialog.items.size(), index) << "controls in the template";
    }
}

TEST_P(WindowedProgramResources, SystemMenuEntryText)
{
    wchar_t text[64] = {};
    const int length = LoadStringW(m_module.Handle(), 101, text, 64);
    ASSERT_GT(length, 0) << "string 101: " << WindowsErrorText(GetLastError());
    EXPECT_EQ(Narrow(std::wstring(text, static_cast<std::size_t>(length))), "&About Dorvik...");
}

// ---- Icon group --------------------------------------------------------------

struct ExpectedIcon {
    std::uint8_t size;  // width and height in pixels
    std::uint16_t bitCount;
};

TEST_P(ExecutableResources, IconGroupHoldsFourImagesWithMatchingHeaders)
{
    const ExpectedIcon expected[] = {{64, 32}, {48, 4}, {16, 4}, {32, 24}};
    const std::vector<std::uint8_t> group = Resource(RT_GROUP_ICON, 151);
    ASSERT_FALSE(group.empty());
    try {
        ByteReader reader(group);
        EXPECT_EQ(reader.Word(), 0) << "reserved";
        EXPECT_EQ(reader.Word(), 1) << "type (icon)";
        const std::uint16_t count = reader.Word();
        ASSERT_EQ(count, std::size(expected)) << "images in group 151";
        for (const ExpectedIcon& want : expected) {
            SCOPED_TRACE(std::to_string(want.size) + "x" + std::to_string(want.size) + " " +
                         std::to_string(want.bitCount) + "-bit");
            const std::uint8_t width = reader.Byte();
            const std::uint8_t height = reader.Byte();
            const std::uint8_t colours = reader.Byte();
            reader.Byte();  // reserved
            const std::uint16_t planes = reader.Word();
            const std::uint16_t bitCount = reader.Word();
            const std::uint32_t bytesInImage = reader.Dword();
            const std::uint16_t imageId = reader.Word();
            EXPECT_EQ(width, want.size);
            EXPECT_EQ(height, want.size);
            EXPECT_EQ(colours, want.bitCount == 4 ? 16 : 0);
            EXPECT_EQ(planes, 1);
            EXPECT_EQ(bitCount, want.bitCount);

            const std::vector<std::uint8_t> image = Resource(RT_ICON, imageId);
            if (image.empty())
                continue;
            EXPECT_EQ(image.size(), bytesInImage) << "size of icon " << imageId;
            ByteReader header(image);
            EXPECT_EQ(header.Dword(), 40u) << "bitmap header size";
            EXPECT_EQ(header.Dword(), want.size) << "bitmap width";
            // The height counts the colour bitmap and the mask below it.
            EXPECT_EQ(header.Dword(), 2u * want.size) << "bitmap height";
            EXPECT_EQ(header.Word(), 1) << "bitmap planes";
            EXPECT_EQ(header.Word(), want.bitCount) << "bitmap bits per pixel";
        }
    } catch (const std::exception& e) {
        FAIL() << "icon group 151: " << e.what();
    }
}

// ---- Version record ----------------------------------------------------------

class VersionRecord {
public:
    bool Load(const char* path, std::string* error)
    {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
        if (size == 0) {
            *error = "no version record: " + WindowsErrorText(GetLastError());
            return false;
        }
        m_data.resize(size);
        if (!GetFileVersionInfoA(path, 0, size, m_data.data())) {
            *error = "version record unreadable: " + WindowsErrorText(GetLastError());
            return false;
        }
        return true;
    }

    const void* Value(const std::string& key, UINT* length)
    {
        void* value = nullptr;
        if (!VerQueryValueA(m_data.data(), key.c_str(), &value, length))
            return nullptr;
        return value;
    }

private:
    std::vector<char> m_data;
};

TEST_P(ExecutableResources, VersionRecordNamesTheProgram)
{
    VersionRecord record;
    std::string error;
    ASSERT_TRUE(record.Load(GetParam().path, &error)) << error;

    UINT length = 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(record.Value("\\", &length));
    ASSERT_NE(fixed, nullptr) << "fixed file information";
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u) << "file version 1.0";
    EXPECT_EQ(fixed->dwFileVersionLS, 0u) << "file version .0.0";
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u) << "product version 1.0";
    EXPECT_EQ(fixed->dwProductVersionLS, 0u) << "product version .0.0";
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const auto* translation =
        static_cast<const WORD*>(record.Value("\\VarFileInfo\\Translation", &length));
    ASSERT_NE(translation, nullptr) << "translation";
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0409) << "language US English";
    EXPECT_EQ(translation[1], 1252) << "code page";

    // The strings are looked up through the block that the translation names.
    char block[16];
    wsprintfA(block, "%04x%04x", translation[0], translation[1]);
    const struct {
        const char* name;
        const char* value;
    } strings[] = {
        {"FileDescription", GetParam().description},
        {"ProductName", "Kelvrane"},
        {"InternalName", GetParam().fileName},
        {"OriginalFilename", GetParam().fileName},
    };
    for (const auto& want : strings) {
        const std::string key = std::string("\\StringFileInfo\\") + block + "\\" + want.name;
        const auto* value = static_cast<const char*>(record.Value(key, &length));
        ASSERT_NE(value, nullptr) << key << " is missing";
        EXPECT_STREQ(value, want.value) << key;
    }
}

// ---- Manifest ----------------------------------------------------------------

// The manifest read as XML, element by element, each in its namespace, as
// the system's loader reads it.
namespace manifest_ns {
constexpr char kAsmV1[] = "urn:schemas-microsoft-com:asm.v1";
constexpr char kAsmV3[] = "urn:schemas-microsoft-com:asm.v3";
constexpr char kCompatibility[] = "urn:schemas-microsoft-com:compatibility.v1";
constexpr char kWindowsSettings2005[] = "http://schemas.microsoft.com/SMI/2005/WindowsSettings";
constexpr char kWindowsSettings2016[] = "http://schemas.microsoft.com/SMI/2016/WindowsSettings";
}  // namespace manifest_ns

// The one child `name` of `parent` in `ns`; nullptr, and a failure, when there
// is none or more than one.
const XmlElement* OnlyChild(const XmlElement* parent, const char* ns, const char* name)
{
    if (parent == nullptr)
        return nullptr;
    const std::vector<const XmlElement*> found = parent->Children(ns, name);
    EXPECT_EQ(found.size(), 1u) << "<" << name << "> (" << ns << ") in <" << parent->name << ">";
    return found.size() == 1 ? found[0] : nullptr;
}

class ExecutableManifest : public ExecutableResources {
protected:
    void SetUp() override
    {
        ExecutableResources::SetUp();
        if (HasFatalFailure())
            return;
        const std::vector<std::uint8_t> bytes = Resource(RT_MANIFEST, 1);
        ASSERT_FALSE(bytes.empty());
        try {
            m_root = ParseXml(std::string(bytes.begin(), bytes.end()));
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }

    XmlElement m_root;
};

TEST_P(ExecutableManifest, IsAnAssemblyNamingTheProgram)
{
    EXPECT_EQ(m_root.ns, manifest_ns::kAsmV1);
    EXPECT_EQ(m_root.name, "assembly");
    EXPECT_EQ(m_root.Attribute("manifestVersion"), "1.0");
    const XmlElement* identity = OnlyChild(&m_root, manifest_ns::kAsmV1, "assemblyIdentity");
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->Attribute("type"), "win32");
    EXPECT_EQ(identity->Attribute("name"), "Kelvrane");
    EXPECT_EQ(identity->Attribute("version"), "1.0.0.0");
}

TEST_P(ExecutableManifest, RunsAtTheInvokersLevelWithoutUserInterfaceAccess)
{
    const XmlElement* level = OnlyChild(
        OnlyChild(OnlyChild(OnlyChild(&m_root, manifest_ns::kAsmV3, "trustInfo"), manifest_ns::kAsmV3,
                            "security"),
                  manifest_ns::kAsmV3, "requestedPrivileges"),
        manifest_ns::kAsmV3, "requestedExecutionLevel");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->Attribute("level"), "asInvoker");
    EXPECT_EQ(level->Attribute("uiAccess"), "false");
}

// Themed controls: version 6 of the common controls, for any processor, so
// that the 32-bit and the 64-bit program both bind to it.
TEST_P(ExecutableManifest, DependsOnCommonControls6ForAnyProcessor)
{
    const XmlElement* identity = OnlyChild(
        OnlyChild(OnlyChild(&m_root, manifest_ns::kAsmV1, "dependency"), manifest_ns::kAsmV1,
                  "dependentAssembly"),
        manifest_ns::kAsmV1, "assemblyIdentity");
    ASSERT_NE(identity, nullptr);
    const struct {
        const char* name;
        const char* value;
    } expected[] = {
        {"type", "win32"},
        {"name", "Microsoft.Windows.Common-Controls"},
        {"version", "6.0.0.0"},
        {"processorArchitecture", "*"},
        {"publicKeyToken", "6595b64144ccf1df"},
        {"language", "*"},
    };
    for (const auto& want : expected)
        EXPECT_EQ(identity->Attribute(want.name), want.value) << want.name;
    EXPECT_EQ(identity->attributes.size(), std::size(expected));
}

// The systems the program declares itself written for: Windows 7, 8, 8.1 and
// 10/11 (one identifier for both), no more and no fewer.
TEST_P(ExecutableManifest, ListsWindows7To11AsSupported)
{
    const struct {
        const char* id;
        const char* system;
    } expected[] = {
        {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "Windows 7"},
        {"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "Windows 8"},
        {"{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "Windows 8.1"},
        {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "Windows 10 and 11"},
    };
    const XmlElement* application = OnlyChild(
        OnlyChild(&m_root, manifest_ns::kCompatibility, "compatibility"), manifest_ns::kCompatibility,
        "application");
    ASSERT_NE(application, nullptr);
    std::vector<std::string> ids;
    for (const XmlElement* os : application->Children(manifest_ns::kCompatibility, "supportedOS")) {
        std::string id = os->Attribute("Id");
        for (char& c : id)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        ids.push_back(id);
    }
    for (const auto& want : expected) {
        EXPECT_EQ(std::count(ids.begin(), ids.end(), want.id), 1) << want.system << " " << want.id;
    }
    EXPECT_EQ(ids.size(), std::size(expected)) << "supportedOS entries";
}

// System DPI awareness through the element every Windows from 7 on reads; the
// newer dpiAwareness element, which Windows 10 would read instead, is absent.
TEST_P(ExecutableManifest, IsSystemDpiAware)
{
    const XmlElement* settings = OnlyChild(
        OnlyChild(&m_root, manifest_ns::kAsmV3, "application"), manifest_ns::kAsmV3, "windowsSettings");
    ASSERT_NE(settings, nullptr);
    const XmlElement* dpiAware = OnlyChild(settings, manifest_ns::kWindowsSettings2005, "dpiAware");
    ASSERT_NE(dpiAware, nullptr);
    EXPECT_EQ(dpiAware->text, "true");
    EXPECT_TRUE(settings->Children(manifest_ns::kWindowsSettings2016, "dpiAwareness").empty());
}

// The IDs the watch reports (watch/event_log_ids.cpp) and the message table
// the program carries agree both ways, and FormatMessage gives the sentence
// with the watch's line put in, as Event Viewer does with the registered file.
TEST_P(ExecutableResources, MessageTableHasASentenceForEveryReportedEvent)
{
    const std::vector<std::uint8_t> bytes = Resource(RT_MESSAGETABLE, 1);
    ASSERT_FALSE(bytes.empty());
    std::map<std::uint32_t, MessageEntry> table;
    try {
        table = ReadMessageTable(bytes);
    } catch (const std::exception& error) {
        FAIL() << "the message table is malformed: " << error.what();
    }
    std::set<std::uint32_t> reported;
    for (const kelvrane::WatchEventKind kind : kelvrane::kAllWatchEventKinds) {
        const std::optional<kelvrane::EventLogEntry> entry = kelvrane::EventLogEntryFor(kind);
        if (!entry)
            continue;
        SCOPED_TRACE("event ID " + std::to_string(entry->id));
        EXPECT_TRUE(reported.insert(entry->id).second) << "two kinds share the ID";
        const auto found = table.find(entry->id);
        ASSERT_NE(found, table.end()) << "no sentence for the ID";
        EXPECT_TRUE(found->second.unicode);
        const std::wstring& text = found->second.text;
        EXPECT_NE(text.find(L"%1"), std::wstring::npos) << Narrow(text);
        EXPECT_GT(text.find(L"%n"), 20u) << "a sentence comes before the watch's line: " << Narrow(text);

        const DWORD_PTR line[] = {reinterpret_cast<DWORD_PTR>(L"COM5 did not answer AT within 2 s")};
        wchar_t formatted[1024] = {};
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, m_module.Handle(), entry->id, 0,
            formatted, static_cast<DWORD>(std::size(formatted)), reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(line)));
        ASSERT_GT(length, 0u) << "FormatMessage: " << WindowsErrorText(GetLastError());
        const std::wstring sentence(formatted, length);
        EXPECT_EQ(sentence.find(text.substr(0, text.find(L"%n"))), 0u) << Narrow(sentence);
        EXPECT_NE(sentence.find(L"\r\n\r\nCOM5 did not answer AT within 2 s"), std::wstring::npos) << Narrow(sentence);
    }
    for (const auto& [id, message] : table)
        EXPECT_EQ(reported.count(id), 1u) << "ID " << id << " has a sentence but no event: " << Narrow(message.text);
    EXPECT_EQ(reported.size(), 15u);
}

std::string Label(const ::testing::TestParamInfo<Executable>& executable)
{
    return executable.param.label;
}

INSTANTIATE_TEST_SUITE_P(Windowed, ExecutableResources, ::testing::ValuesIn(kWindowedPrograms), Label);
INSTANTIATE_TEST_SUITE_P(Console, ExecutableResources, ::testing::ValuesIn(kConsolePrograms), Label);
INSTANTIATE_TEST_SUITE_P(Windowed, WindowedProgramResources, ::testing::ValuesIn(kWindowedPrograms),
                         Label);
INSTANTIATE_TEST_SUITE_P(Windowed, ExecutableManifest, ::testing::ValuesIn(kWindowedPrograms), Label);
INSTANTIATE_TEST_SUITE_P(Console, ExecutableManifest, ::testing::ValuesIn(kConsolePrograms), Label);

}  // namespace
}  // namespace resource_check
