// The main dialog's system menu and icons, seen from inside its own process:
// Wine answers another process's GetSystemMenu and WM_GETICON with nothing.
// Also a port discovery that fails, which cannot be brought about on a
// working system, so one device-setup call of the dialog's is replaced.
// And what the manifest (linked into this process as into Kelvrane.exe)
// makes of the process: the system's loader, not a parser of ours, reads it.
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>

#include <functional>
#include <string>
#include <vector>

#include "dorvikdlg.h"
#include "port_registry.h"

namespace {

CWinApp testApp("KelvraneDialogProbe");

// Runs the dialog modally and calls `probe` from its own message loop once
// start-up is over; the probe ends the dialog.
class ProbedDialog : public CDorvikDlg {
public:
    explicit ProbedDialog(std::function<void(ProbedDialog&)> probe) : m_probe(std::move(probe)) {}
    using CDorvikDlg::m_discoveryCalls;
    using CDorvikDlg::m_hIcon;
    using CDorvikDlg::m_portChangeNotice;

protected:
    BOOL OnInitDialog() override {
        const BOOL result = CDorvikDlg::OnInitDialog();
        s_current = this;
        ::SetTimer(m_hWnd, 1, 10, &ProbedDialog::OnTimer);
        return result;
    }

private:
    static void CALLBACK OnTimer(HWND window, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(window, id);
        s_current->m_probe(*s_current);
        ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }

    static ProbedDialog* s_current;
    std::function<void(ProbedDialog&)> m_probe;
};

ProbedDialog* ProbedDialog::s_current = nullptr;

TEST(DialogInProcess, SystemMenuEndsWithTheAboutEntry) {
    bool probed = false;
    ProbedDialog dialog([&](ProbedDialog& self) {
        probed = true;
        HMENU menu = ::GetSystemMenu(self.m_hWnd, FALSE);
        ASSERT_NE(menu, nullptr);
        const int count = ::GetMenuItemCount(menu);
        ASSERT_GE(count, 2);
        char text[64] = {};
        ::GetMenuStringA(menu, static_cast<UINT>(count - 1), text, sizeof(text), MF_BYPOSITION);
        EXPECT_STREQ(text, "&About Dorvik...");
        EXPECT_EQ(::GetMenuItemID(menu, count - 1), 0x0010u);
        EXPECT_NE(::GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR, 0u);
    });
    testApp.m_pMainWnd = &dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    testApp.m_pMainWnd = nullptr;
    EXPECT_TRUE(probed);
}

TEST(DialogInProcess, MinimisedWindowShowsAndDragsTheApplicationIcon) {
    bool probed = false;
    ProbedDialog dialog([&](ProbedDialog& self) {
        probed = true;
        ASSERT_NE(self.m_hIcon, nullptr);
        EXPECT_TRUE(::IsIconic(self.m_hWnd));
        EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageA(self.m_hWnd, WM_GETICON, ICON_BIG, 0)), self.m_hIcon);
        EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageA(self.m_hWnd, WM_GETICON, ICON_SMALL, 0)), self.m_hIcon);
        EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageA(self.m_hWnd, WM_QUERYDRAGICON, 0, 0)), self.m_hIcon);
    });
    testApp.m_pMainWnd = &dialog;
    dialog.DoModal();
    testApp.m_pMainWnd = nullptr;
    EXPECT_TRUE(probed);
}

// The arrival and removal of serial port interfaces are asked for while the
// window lives and no longer once it is gone.
TEST(DialogInProcess, RegistersForSerialPortNoticesWhileItsWindowLives) {
    bool registered = false;
    ProbedDialog dialog([&](ProbedDialog& self) { registered = self.m_portChangeNotice.Registered(); });
    testApp.m_pMainWnd = &dialog;
    dialog.DoModal();
    testApp.m_pMainWnd = nullptr;
    EXPECT_TRUE(registered);
    EXPECT_FALSE(dialog.m_portChangeNotice.Registered());
}

// Message boxes the dialog's thread shows while it is watched: each is read
// and answered with OK, so that a box cannot hold the test up.
class MessageBoxWatch {
public:
    explicit MessageBoxWatch(const CDialog& dialog) : m_dialog(dialog) {
        s_current = this;
        m_hook = ::SetWindowsHookExA(WH_CBT, &MessageBoxWatch::OnCbt, nullptr, ::GetCurrentThreadId());
    }
    ~MessageBoxWatch() {
        ::UnhookWindowsHookEx(m_hook);
        s_current = nullptr;
    }
    MessageBoxWatch(const MessageBoxWatch&) = delete;
    MessageBoxWatch& operator=(const MessageBoxWatch&) = delete;
    bool hooked() const { return m_hook != nullptr; }
    std::vector<std::string> texts;

private:
    static LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam) {
        HWND window = reinterpret_cast<HWND>(wParam);
        char className[16] = {};
        ::GetClassNameA(window, className, sizeof className);
        if (code == HCBT_ACTIVATE && s_current != nullptr && window != s_current->m_dialog.m_hWnd &&
            std::string(className) == "#32770") {
            char caption[64] = {};
            char text[512] = {};
            ::GetWindowTextA(window, caption, sizeof caption);
            ::GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
            s_current->texts.push_back(std::string(caption) + ": " + text);
            ::PostMessageA(window, WM_COMMAND, IDOK, 0);
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static MessageBoxWatch* s_current;
    const CDialog& m_dialog;
    HHOOK m_hook = nullptr;
};

MessageBoxWatch* MessageBoxWatch::s_current = nullptr;

// Enumerates as the system does up to the second interface, which fails.
BOOL WINAPI EnumFailsAtSecondInterface(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceClass,
                                       DWORD index, PSP_DEVICE_INTERFACE_DATA data) {
    if (index < 1) return ::SetupDiEnumDeviceInterfaces(set, device, interfaceClass, index, data);
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

std::vector<std::string> ListEntries(HWND combo) {
    std::vector<std::string> entries;
    const LRESULT count = ::SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[64] = {};
        ::SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        entries.emplace_back(text);
    }
    return entries;
}

std::string FieldText(HWND combo) {
    char text[64] = {};
    ::GetWindowTextA(combo, text, sizeof text);
    return text;
}

class FailingDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim::UnregisterAllPorts(&error)) << error;
        for (const char* name : {"COM5", "COM6"}) ASSERT_TRUE(Register(name, &error)) << error;
    }
    void TearDown() override {
        std::string error;
        EXPECT_TRUE(sim::UnregisterAllPorts(&error)) << error;
    }
    static bool Register(const std::string& name, std::string* error) {
        sim::PortEntry entry;
        entry.instanceName = name;
        entry.portName = name;
        return sim::RegisterPort(entry, error);
    }
};

TEST_F(FailingDiscovery, AtStartUpShowsItsTextAndKeepsTheNamesFoundBefore) {
    bool probed = false;
    ProbedDialog dialog([&](ProbedDialog& self) {
        probed = true;
        EXPECT_EQ(ListEntries(::GetDlgItem(self.m_hWnd, IDC_PORT_LIST)).size(), 1u);
    });
    dialog.m_discoveryCalls.enumDeviceInterfaces = &EnumFailsAtSecondInterface;
    MessageBoxWatch boxes(dialog);
    ASSERT_TRUE(boxes.hooked());
    testApp.m_pMainWnd = &dialog;
    dialog.DoModal();
    testApp.m_pMainWnd = nullptr;
    EXPECT_TRUE(probed) << "start-up goes on";
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Error: SetupDiEnumDeviceInterfaces failed. (err=5)"});
}

// A refresh whose discovery fails, whether the list was opened or devices
// changed, keeps the whole old list and the field, silently; the next one
// that succeeds brings the list up to date.
TEST_F(FailingDiscovery, DuringARefreshKeepsTheListWithoutAMessage) {
    bool probed = false;
    std::vector<std::string> textsDuringFailures;
    ProbedDialog dialog([&](ProbedDialog& self) {
        probed = true;
        HWND combo = ::GetDlgItem(self.m_hWnd, IDC_PORT_LIST);
        const std::vector<std::string> before{"COM5", "COM6"};
        ASSERT_EQ(ListEntries(combo), before);
        ::SetWindowTextA(combo, "COM12");
        std::string error;
        ASSERT_TRUE(FailingDiscovery::Register("COM7", &error)) << error;

        self.m_discoveryCalls.enumDeviceInterfaces = &EnumFailsAtSecondInterface;
        ::SendMessageA(self.m_hWnd, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
        EXPECT_EQ(ListEntries(combo), before);
        ::SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
        ::SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
        EXPECT_EQ(ListEntries(combo), before);
        EXPECT_EQ(FieldText(combo), "COM12");

        self.m_discoveryCalls = kelvrane::DiscoveryCalls{};
        ::SendMessageA(self.m_hWnd, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
        EXPECT_EQ(ListEntries(combo), std::vector<std::string>({"COM5", "COM6", "COM7"}));
        EXPECT_EQ(FieldText(combo), "COM12");
    });
    MessageBoxWatch boxes(dialog);
    ASSERT_TRUE(boxes.hooked());
    testApp.m_pMainWnd = &dialog;
    dialog.DoModal();
    testApp.m_pMainWnd = nullptr;
    EXPECT_TRUE(probed);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{});
}

// The manifest's dependency binds the process to version 6 of the common
// controls, the themed ones, which the system keeps as a side-by-side
// assembly of their own; without it the process gets the system folder's
// version 5. (Wine gives the same DPI awareness and version answers with the
// manifest's other settings as without them, so those are read from the
// resource only, in tests/resources.)
TEST(DialogInProcess, ManifestBindsTheCommonControlsVersion6) {
    bool probed = false;
    ProbedDialog dialog([&](ProbedDialog&) {
        probed = true;
        HMODULE comctl = ::GetModuleHandleA("comctl32.dll");
        ASSERT_NE(comctl, nullptr) << "the common controls are not loaded";
        char path[MAX_PATH] = {};
        ASSERT_GT(::GetModuleFileNameA(comctl, path, MAX_PATH), 0u);
        std::string lower(path);
        for (char& c : lower)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        EXPECT_NE(lower.find("\\winsxs\\"), std::string::npos) << path;
        EXPECT_NE(lower.find("microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::string::npos)
            << path;
    });
    testApp.m_pMainWnd = &dialog;
    dialog.DoModal();
    testApp.m_pMainWnd = nullptr;
    EXPECT_TRUE(probed);
}

}  // namespace
