// What every fuzz target uses: a failed property prints what broke and
// aborts, so libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                     \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "property broken at %s:%d: %s\n", __FILE__, __LINE__, \
                         what);                                                        \
            std::abort();                                                              \
        }                                                                              \
    } while (0)
