// Real modal dialogs in this process: a handler that runs a nested message
// loop keeps its own answer, and an exception that escapes a handler is shown
// to the user and leaves the dialog running.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "message_box_catcher.h"
#include "scripted_dialog.h"

namespace {

using frameworktest::kFinished;
using frameworktest::ScriptedDialog;
using testing_support::MessageBoxCatcher;

TEST(DialogHandlers, ANestedMessageLoopDoesNotChangeTheOuterMessagesAnswer) {
    // "Close?" answered No must keep the dialog open, even though the window
    // is drawn meanwhile by a handler that asks for default processing.
    ScriptedDialog dialog;
    int answer = 0;
    // The nested message box runs its own loop; only a Yes answer ends the dialog.
    dialog.onCancel = [&] {
        answer = dialog.MessageBox("Close the window?", "Confirm", MB_YESNO);
        if (answer == IDYES) dialog.EndDialog(IDCANCEL);
    };
    int paintsDuringTheBox = 0;
    // The catcher answers No and meanwhile forces a redraw; a rise in the paint count shows
    // messages were dispatched while the box was open.
    MessageBoxCatcher catcher(IDNO, [&](HWND) {
        const int before = dialog.paints;
        ::RedrawWindow(dialog.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        paintsDuringTheBox = dialog.paints - before;
    });
    dialog.onStarted = [](ScriptedDialog& self) {
        // Finish is clicked after Cancel, so DoModal returns kFinished only if Cancel did not
        // close the dialog.
        self.Click(IDCANCEL);
        self.Click(IDC_TEST_FINISH);
    };

    EXPECT_EQ(dialog.DoModal(), kFinished) << "the dialog closed although the user said No";
    EXPECT_EQ(answer, IDNO);
    ASSERT_EQ(catcher.Seen().size(), 1u);
    EXPECT_GE(paintsDuringTheBox, 1) << "no message was dispatched during the box";
}

// raise throws one kind of exception; text is the message box text expected for it.
struct ThrowCase {
    const char* what;
    void (*raise)();
    const char* text;
};

TEST(DialogHandlers, AnExceptionFromAHandlerIsShownAndTheDialogGoesOn) {
    // A standard exception, a CString, and a value of no known type, each with its expected text.
    const ThrowCase cases[] = {
        {"standard exception", [] { throw std::runtime_error("the device went away"); },
         "\"Act\" failed: the device went away"},
        {"error text", [] { throw CString("Listing the serial ports stopped early."); },
         "\"Act\" failed: Listing the serial ports stopped early."},
        {"anything else", [] { throw 42; }, "\"Act\" failed: an error without a description."},
    };
    for (const ThrowCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialog dialog;
        int acts = 0;
        dialog.onAct = [&] {
            // Only the first click throws; the second must still reach the handler, so acts ends
            // at 2.
            if (++acts == 1) c.raise();
        };
        dialog.onStarted = [](ScriptedDialog& self) {
            self.Click(IDC_TEST_ACT);
            self.Click(IDC_TEST_ACT);  // the button still works after the failure
            self.Click(IDC_TEST_FINISH);
        };
        MessageBoxCatcher catcher;

        EXPECT_EQ(dialog.DoModal(), kFinished);

        EXPECT_EQ(acts, 2);
        ASSERT_EQ(catcher.Seen().size(), 1u);
        EXPECT_EQ(catcher.Seen()[0].text, c.text);
        // Each failure gives exactly one box, captioned "Error".
        EXPECT_EQ(catcher.Seen()[0].caption, "Error");
    }
}

TEST(DialogHandlers, TheFailureBoxIsOwnedByTheDialog) {
    ScriptedDialog dialog;
    HWND window = nullptr;
    dialog.onAct = [&] {
        // Taken inside the handler, while the dialog window exists, to compare with the box's
        // owner.
        window = dialog.m_hWnd;
        throw std::runtime_error("refused");
    };
    dialog.onStarted = [](ScriptedDialog& self) {
        self.Click(IDC_TEST_ACT);
        self.Click(IDC_TEST_FINISH);
    };
    MessageBoxCatcher catcher;
    EXPECT_EQ(dialog.DoModal(), kFinished);
    ASSERT_EQ(catcher.Seen().size(), 1u);
    EXPECT_EQ(catcher.Seen()[0].owner, window);
}

TEST(DialogHandlers, AFailedStartIsShownAndEndsTheDialog) {
    ScriptedDialog dialog;
    dialog.onInit = [] { throw std::runtime_error("no settings store"); };
    MessageBoxCatcher catcher;
    // A throw from onInit ends the dialog: DoModal returns -1 after one box.
    EXPECT_EQ(dialog.DoModal(), -1);
    ASSERT_EQ(catcher.Seen().size(), 1u);
    EXPECT_EQ(catcher.Seen()[0].text, "Opening the window failed: no settings store\n\nThe window closes.");
}

TEST(DialogHandlers, AFailedPaintIsShownOnceAndTheWindowIsNotAskedAgain) {
    ScriptedDialog dialog;
    dialog.onPaint = [] { throw std::runtime_error("no icon"); };
    dialog.onStarted = [](ScriptedDialog& self) {
        // Three forced redraws produce at least three paints, yet only one box may appear.
        for (int i = 0; i < 3; ++i)
            ::RedrawWindow(self.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        self.Click(IDC_TEST_FINISH);
    };
    MessageBoxCatcher catcher;
    EXPECT_EQ(dialog.DoModal(), kFinished);
    EXPECT_GE(dialog.paints, 3);
    ASSERT_EQ(catcher.Seen().size(), 1u);
    EXPECT_EQ(catcher.Seen()[0].text, "Drawing the window failed: no icon");
}

}  // namespace
