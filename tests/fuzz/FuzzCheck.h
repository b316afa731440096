#pragma once

#include <cstdio>
#include <cstdlib>

// A failed property stops the fuzzer (or the seed run) at once with the
// place and the condition; libFuzzer then saves the input that broke it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
