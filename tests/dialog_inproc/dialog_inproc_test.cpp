// The main dialog's system menu and icons, seen from inside its own process:
// Wine answers another process's GetSystemMenu and WM_GETICON with nothing.
// Also what the manifest (linked into this process as into Kelvrane.exe)
// makes of the process: the system's loader, not a parser of ours, reads it.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dorvikdlg.h"

namespace {

CWinApp testApp("KelvraneDialogProbe");

// Runs the dialog modally and calls `probe` from its own message loop once
// start-up is over; the probe ends the dialog.
class ProbedDialog : public CDorvikDlg {
public:
    explicit ProbedDialog(std::function<void(ProbedDialog&)> probe) : m_probe(std::move(probe)) {}
    using CDorvikDlg::m_hIcon;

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
