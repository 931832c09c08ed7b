#pragma once
// A broken invariant found by a fuzz entry: the message names the check and
// the process aborts, which libFuzzer records as a crash with its input.

#include <cstdio>
#include <cstdlib>

#define POLYCOMPAR_FUZZ_CHECK(condition)                                                              \
    do {                                                                                              \
        if (!(condition)) {                                                                           \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                             \
        }                                                                                             \
    } while (false)
