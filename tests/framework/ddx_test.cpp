// DDX_CBString against a real sorted drop-down combo box.
#include <gtest/gtest.h>

#include "afx.h"

namespace {

// Both the combo's child id and the id DDX_CBString looks up.
constexpr int kComboId = 1006;

class ComboFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A hidden STATIC popup wrapped in a CWnd, so the exchange can find the combo by id among
        // its children.
        m_parent.m_hWnd = ::CreateWindowExA(0, "STATIC", "host", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                                            nullptr, nullptr);
        ASSERT_NE(m_parent.m_hWnd, nullptr);
        // CBS_SORT orders the entries as strings: COM10, COM3, COM5 at indices 0, 1 and 2.
        m_combo = ::CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | CBS_SORT | WS_VSCROLL,
                                    0, 0, 100, 100, m_parent.m_hWnd,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kComboId)), nullptr, nullptr);
        ASSERT_NE(m_combo, nullptr);
        for (const char* name : {"COM5", "COM3", "COM10"})
            ::SendMessageA(m_combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    // Destroying the parent destroys the combo too, since it is a child window.
    void TearDown() override { ::DestroyWindow(m_parent.m_hWnd); }

    int Selection() const { return static_cast<int>(::SendMessageA(m_combo, CB_GETCURSEL, 0, 0)); }
    CString EditText() const { return CString::FromWindowText(m_combo); }
    // save TRUE copies the control into value; FALSE copies value into the control.
    void Exchange(CString& value, BOOL save) {
        CDataExchange exchange(&m_parent, save);
        DDX_CBString(&exchange, kComboId, value);
    }

    CWnd m_parent;
    HWND m_combo = nullptr;
};

TEST_F(ComboFixture, SortedListKeepsComTenBeforeComThree) {
    char first[16] = {};
    ::SendMessageA(m_combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
    EXPECT_STREQ(first, "COM10");
}

TEST_F(ComboFixture, IntoControlSelectsFirstEntryBeginningWithText) {
    struct Case {
        const char* member;
        int selection;  // -2: whatever was selected before stays
        const char* editText;
    };
    const Case cases[] = {
        {"COM3", 1, "COM3"},      // exact
        {"com5", 2, "COM5"},      // any case; the entry's own text replaces the field
        {"COM1", 0, "COM10"},     // a prefix picks the first entry that begins with it
        {"COM", 0, "COM10"},
        {"COM12", -2, "COM12"},   // no entry: the text goes into the field as typed
        {"", -1, ""},             // empty: nothing selected, field emptied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        ::SendMessageA(m_combo, CB_SETCURSEL, 2, 0);
        CString value(c.member);
        Exchange(value, FALSE);
        // -2 stands for the preselected index 2.
        EXPECT_EQ(Selection(), c.selection == -2 ? 2 : c.selection);
        EXPECT_STREQ(EditText(), c.editText);
        EXPECT_STREQ(value, c.member) << "the member is not changed by an exchange into the control";
    }
}

TEST_F(ComboFixture, IntoMemberTakesTheEditFieldText) {
    // The empty string and a device path with backslashes must come back exactly as typed.
    for (const char* typed : {"COM7", "", "com3", "\\\\.\\COM5"}) {
        SCOPED_TRACE(typed);
        ::SetWindowTextA(m_combo, typed);
        CString value("stale");
        Exchange(value, TRUE);
        EXPECT_STREQ(value, typed);
    }
}

TEST_F(ComboFixture, MissingControlLeavesMemberAlone) {
    CDataExchange exchange(&m_parent, TRUE);
    CString value("COM5");
    // No child has id 4242, so the exchange finds no control and the member keeps its text.
    DDX_CBString(&exchange, 4242, value);
    EXPECT_STREQ(value, "COM5");
}

}  // namespace
