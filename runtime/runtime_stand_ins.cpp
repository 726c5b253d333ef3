// Two pieces of the C++ runtime, given here in a small form because the
// runtime's own would bring most of the executable's size with them. Both are
// defined under the runtime's names, so the linker takes these and leaves the
// runtime's objects (and all they pull in) out; both are linked into the
// executable as objects, ahead of the runtime library.
//
// - The terminate handler, run when an exception escapes: it names the
//   exception and its what() on standard error and aborts, as the runtime's
//   does, but gives the type's name as the compiler records it. The runtime's
//   handler demangles it and so links the whole demangler (some 46 KB).
// - The functions through which the standard library reports its own misuse
//   (a string longer than it can hold, a position past a string's end, a
//   string built from a null pointer). The runtime's throw std::length_error
//   and its kin, whose constructors bring a second, reference-counted string
//   implementation with them (some 55 KB). These throw a LibraryError (a
//   std::exception with the same message, up to 255 characters) instead: the program catches none of
//   these by type, so what it does is unchanged (its dialog procedure catches
//   every exception; anything else ends in the handler above). Running out of
//   memory still throws std::bad_alloc.
//
// Each is defined under its qualified name, after the library's own
// declaration: a definition whose signature differs from the library's does
// not compile.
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
