#include "afx_string.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

CString& CString::operator=(const char* text) {
    m_text = text ? text : "";
    return *this;
}

CString& CString::operator+=(const CString& more) {
    m_text += more.m_text;
    return *this;
}

CString operator+(const CString& a, const CString& b) {
    CString sum(a);
    sum += b;
    return sum;
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        m_text.clear();
    } else {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        m_text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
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
