#include "afx_string.h"

#include <vector>

CString& CString::operator=(const char* text) {
    m_text = text ? text : "";
    return *this;
}

BOOL CString::LoadString(UINT id) {
    // A string table entry holds at most 4097 characters with its terminator.
    std::vector<char> buffer(4097);
    const int length = ::LoadStringA(::GetModuleHandleA(nullptr), id, buffer.data(),
                                     static_cast<int>(buffer.size()));
    m_text.assign(buffer.data(), length > 0 ? static_cast<size_t>(length) : 0);
    return length > 0;
}

CString CString::FromWindowText(HWND window) {
    const int length = ::GetWindowTextLengthA(window);
    std::vector<char> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1);
    const int copied = ::GetWindowTextA(window, buffer.data(), static_cast<int>(buffer.size()));
    return CString(std::string(buffer.data(), copied > 0 ? static_cast<size_t>(copied) : 0));
}
