// The oracle of a harness: a property every input must keep. A failure aborts, which libFuzzer
// and the replay test both report with the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define MB_FUZZ_CHECK(condition, what)                                                             \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "%s:%d: fuzz oracle failed: %s\n", __FILE__, __LINE__, what);           \
      std::abort();                                                                                \
    }                                                                                              \
  } while (false)

// Harness code run at every access (a region behind the module, an oracle of each access), which
// the fuzzer does not search: clang builds it without coverage feedback of its own.
#if defined(__clang__)
#define MB_FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define MB_FUZZ_NO_COVERAGE
#endif
