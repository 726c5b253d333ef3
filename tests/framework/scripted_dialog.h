// A real modal dialog for framework tests: the test chooses what its handlers
// do and what runs from its own message loop once start-up is over.
#pragma once

#include <functional>

#include "afx.h"
#include "test_dialogs.h"

namespace frameworktest {

// DoModal's result when the Finish button ended the dialog.
constexpr int kFinished = 42;

class ScriptedDialog : public CDialog {
public:
    explicit ScriptedDialog(UINT templateId = IDD_TEST_WORK, CWnd* parent = nullptr)
        : CDialog(templateId, parent) {}

    std::function<void(ScriptedDialog&)> onStarted;  // from the modal loop, once
    std::function<void()> onInit;                    // inside OnInitDialog
    std::function<void()> onAct;                     // the Act button
    std::function<void()> onPaint;                   // before the default painting
    std::function<void()> onCancel;                  // Close, Escape; unset: the framework's Cancel
    int paints = 0;

    // Runs onStarted again a little later, from the same kind of timer.
    void StartAgainLater() { ::SetTimer(m_hWnd, 1, 10, &ScriptedDialog::OnStartTimer); }

    // Posts a button's click to the dialog.
    void Click(int id) { ::PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

protected:
    BOOL OnInitDialog() override;
    void OnAct();
    void OnFinish() { EndDialog(kFinished); }
    void OnClose();
    void OnPaint();

    DECLARE_MESSAGE_MAP()

private:
    static void CALLBACK OnStartTimer(HWND window, UINT, UINT_PTR id, DWORD);
};

}  // namespace frameworktest
