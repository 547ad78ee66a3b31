#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

// A broken promise of the code under test: libFuzzer keeps the input that led here.
#define KAVREL_FUZZ_CHECK(condition)                                                     \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

namespace kavrel::fuzz {

inline bool hasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

}  // namespace kavrel::fuzz
