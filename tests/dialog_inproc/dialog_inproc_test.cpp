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

#include "message_box_catcher.h"
#include "probed_dialog.h"
#include "sim_client.h"

namespace {

CWinApp testApp("KelvraneDialogProbe");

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

// "Caption: text" of each message box a catcher saw.
std::vector<std::string> BoxTexts(const testing_support::MessageBoxCatcher& catcher) {
    std::vector<std::string> texts;
    for (const testing_support::CaughtMessageBox& box : catcher.Seen())
        texts.push_back(box.caption + ": " + box.text);
    return texts;
}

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
        ASSERT_TRUE(m_client.Open(&error)) << error;
        ASSERT_TRUE(m_client.RemoveAllPorts(&error)) << error;
        for (const char* name : {"COM5", "COM6"}) ASSERT_TRUE(Plug(name, &error)) << error;
    }
    void TearDown() override {
        std::string error;
        EXPECT_TRUE(m_client.RemoveAllPorts(&error)) << error;
    }
    // Plugs a simulated bridge in.
    bool Plug(const std::string& name, std::string* error) { return m_client.AddPort(name, {}, error); }

    sim::Client m_client;
};

TEST_F(FailingDiscovery, AtStartUpShowsItsTextAndKeepsTheNamesFoundBefore) {
    bool probed = false;
    ProbedDialog dialog([&](ProbedDialog& self) {
        probed = true;
        EXPECT_EQ(ListEntries(::GetDlgItem(self.m_hWnd, IDC_PORT_LIST)).size(), 1u);
    });
    dialog.m_discoveryCalls.enumDeviceInterfaces = &EnumFailsAtSecondInterface;
    testing_support::MessageBoxCatcher boxes;
    testApp.m_pMainWnd = &dialog;
    dialog.DoModal();
    testApp.m_pMainWnd = nullptr;
    EXPECT_TRUE(probed) << "start-up goes on";
    EXPECT_EQ(BoxTexts(boxes), std::vector<std::string>{"Error: SetupDiEnumDeviceInterfaces failed. (err=5)"});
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
        ASSERT_TRUE(Plug("COM7", &error)) << error;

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
    testing_support::MessageBoxCatcher boxes;
    testApp.m_pMainWnd = &dialog;
    dialog.DoModal();
    testApp.m_pMainWnd = nullptr;
    EXPECT_TRUE(probed);
    EXPECT_EQ(BoxTexts(boxes), std::vector<std::string>{});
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
