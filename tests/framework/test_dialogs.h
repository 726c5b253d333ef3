// Dialog templates of the framework tests (test_dialogs.rc).
#pragma once

#define IDD_TEST_WORK 200    // visible: buttons whose handlers a test chooses
#define IDD_TEST_HIDDEN 201  // hidden at creation, as the About box is
#define IDC_TEST_ACT 1001
#define IDC_TEST_FINISH 1002
