// Small forms of the C++ runtime's terminate handler and of the library's
// error throws, defined under the runtime's own names so that its large ones
// stay out; what each keeps and saves: docs/release.md, "Size: where the bytes go".
#include <bits/functexcept.h>  // the library's declarations of its throws

#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

#include <cxxabi.h>

#include "error_text.h"

namespace {

using kelvrane_runtime::WriteError;

// What the standard library throws when it is misused. It keeps its own copy
// of the message, as the library's exceptions do.
class LibraryError : public std::exception {
public:
    explicit LibraryError(const char* message) noexcept { Append(message); }
    const char* what() const noexcept override { return m_message; }

    void Append(const char* text) noexcept {
        while (*text != '\0' && m_length + 1 < sizeof m_message) m_message[m_length++] = *text++;
        m_message[m_length] = '\0';
    }

private:
    char m_message[256] = {};
    std::size_t m_length = 0;
};

// The library's position messages are formats with %s (a function's name)
// and %zu (a position or a size); those are filled in, as the library does.
LibraryError FormattedError(const char* format, std::va_list arguments) noexcept {
    LibraryError error("");
    char piece[2] = {};
    for (const char* at = format; *at != '\0'; ++at) {
        if (at[0] == '%' && at[1] == 's') {
            error.Append(va_arg(arguments, const char*));
            ++at;
        } else if (at[0] == '%' && at[1] == 'z' && at[2] == 'u') {
            char digits[24];
            error.Append(kelvrane_runtime::DecimalText(va_arg(arguments, std::size_t), digits));
            at += 2;
        } else if (at[0] == '%' && at[1] == '%') {
            error.Append("%");
            ++at;
        } else {
            piece[0] = *at;
            error.Append(piece);
        }
    }
    return error;
}

}  // namespace

void __gnu_cxx::__verbose_terminate_handler() {
    static bool terminating = false;
    if (terminating) {
        WriteError("terminate called recursively\n");
        std::abort();
    }
    terminating = true;
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        WriteError("terminate called without an active exception\n");
        std::abort();
    }
    WriteError("terminate called after throwing an instance of '");
    WriteError(type->name());
    WriteError("'\n");
    try {
        throw;
    } catch (const std::exception& exception) {
        WriteError("  what():  ");
        WriteError(exception.what());
        WriteError("\n");
    } catch (...) {
    }
    std::abort();
}

// Exactly the ones the string code in the runtime and the program's own code
// refer to; one more that the runtime's own object also defines (a new use of
// another of its throws) makes the link fail, loudly, naming it.
void std::__throw_bad_alloc() {
    throw std::bad_alloc();
}

// An allocator asked for more elements than its size type can count.
void std::__throw_bad_array_new_length() {
    throw std::bad_array_new_length();
}

void std::__throw_length_error(const char* message) {
    throw LibraryError(message);
}

void std::__throw_logic_error(const char* message) {
    throw LibraryError(message);
}

void std::__throw_out_of_range_fmt(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    LibraryError error = FormattedError(format, arguments);
    va_end(arguments);
    throw error;
}
