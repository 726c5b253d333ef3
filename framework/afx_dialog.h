// CDialog: a dialog built from a template resource and run modally, with
// data exchange between its controls and its members.
#pragma once

#include "afx_window.h"

#include <string>
#include <vector>

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    // TRUE: from the controls into the members; FALSE: the other way.
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // The control with this identifier; nullptr when the template lacks it.
    HWND PrepareCtrl(int id) const { return ::GetDlgItem(m_pDlgWnd->m_hWnd, id); }
};

// Exchanges a combo box's text with a string member. Into the member: the
// edit field's current text. Into the control: the first entry that begins
// with the text (any case) is selected, else the text goes into the edit
// field as it is; an empty text selects nothing and empties the field.
void DDX_CBString(CDataExchange* pDX, int id, CString& value);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override = default;

    // Creates the dialog from its template, runs it until EndDialog and
    // returns the end code (-1 when the dialog could not be created).
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    // TRUE: controls into members; FALSE: members into controls.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

protected:
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    // IDOK: exchanges into the members and ends the dialog. IDCANCEL: ends it.
    virtual void OnOK();
    virtual void OnCancel();

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Called with the exception of a handler still being handled: tells the
    // user what failed and why, and returns what the dialog procedure answers
    // for the message.
    INT_PTR OnHandlerFailure(UINT message, WPARAM wParam);
    void ReportFailure(const std::string& text);
    HWND ModalOwner() const;
    void RunModalLoop();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    bool m_modalRunning = false;
    int m_modalResult = -1;
    // Failures waiting to be shown while a failure's message box is open.
    std::vector<std::string> m_pendingFailures;
    bool m_showingFailure = false;
    bool m_paintFailureReported = false;
};
