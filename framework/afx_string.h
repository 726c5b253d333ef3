// CString: the 8-bit string class the application's dialogs exchange text in.
#pragma once

#include <windows.h>

#include <string>

class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}  // NOLINT: implicit, as callers expect
    CString(const std::string& text) : m_text(text) {}       // NOLINT

    bool IsEmpty() const { return m_text.empty(); }
    operator const char*() const { return m_text.c_str(); }  // NOLINT
    const std::string& str() const { return m_text; }

    CString& operator=(const char* text);

    // Loads a string resource of the running module; FALSE when it has none.
    BOOL LoadString(UINT id);
    // Reads a window's text.
    static CString FromWindowText(HWND window);

private:
    std::string m_text;
};
