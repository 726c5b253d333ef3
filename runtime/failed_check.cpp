// The function through which the standard library's own checks report a
// failure (-D_GLIBCXX_ASSERTIONS: an index past a vector's or a string's end,
// front() of an empty one, and so on), given here in a small form: the
// library's own lives in one object with its debug mode's diagnostics, some
// 80 KB. Like the terminate handler, it names what failed on standard error,
// in the library's words, and aborts:
//   FILE:LINE: FUNCTION: Assertion 'CONDITION' failed.
//
// Defined under its qualified name after the library's own declaration, so
// a signature that drifted from the library's does not compile.
#include <bits/c++config.h>  // the library's declaration of the function

#include <cstddef>
#include <cstdlib>

#include "error_text.h"

#ifndef _GLIBCXX_ASSERTIONS
#error "the library declares its assertion-failure function only when built with -D_GLIBCXX_ASSERTIONS"
#endif

namespace {

void WriteText(const char* text) {
    kelvrane_runtime::WriteError(text != nullptr ? text : "?");
}

}  // namespace

void std::__glibcxx_assert_fail(const char* file, int line, const char* function,
                                const char* condition) noexcept {
    char digits[24];
    WriteText(file);
    WriteText(":");
    WriteText(kelvrane_runtime::DecimalText(static_cast<std::size_t>(line < 0 ? 0 : line), digits));
    WriteText(": ");
    WriteText(function);
    WriteText(": Assertion '");
    WriteText(condition);
    WriteText("' failed.\n");
    std::abort();
}
