// Whether the test executable runs under a sanitizer, for the few tests whose
// fixture the sanitizer's runtime cannot live with (an address-space limit:
// AddressSanitizer maps its shadow memory and its stacks for use after return
// on demand, and aborts when the limit refuses them), or which look at glibc's
// allocator, which AddressSanitizer and ThreadSanitizer replace with their own.
#pragma once

#include <gtest/gtest.h>

#include "platform/Sanitizers.h"

namespace zvtest {
#ifdef ZV_ADDRESS_SANITIZER
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#ifdef ZV_SANITIZER_ALLOCATOR
inline constexpr bool kSanitizerAllocator = true;
#else
inline constexpr bool kSanitizerAllocator = false;
#endif
}  // namespace zvtest

// Skips the current test under AddressSanitizer, saying why.
#define ZV_SKIP_UNDER_ADDRESS_SANITIZER(why)                                                \
  do {                                                                                      \
    if (zvtest::kAddressSanitizer) GTEST_SKIP() << "not under AddressSanitizer: " << (why); \
  } while (0)

// Skips the current test where a sanitizer's allocator stands in for glibc's
// (no arenas, no trimming, no heap top to look at).
#define ZV_SKIP_WITHOUT_GLIBC_ALLOCATOR()                                                               \
  do {                                                                                                  \
    if (zvtest::kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator replaces glibc's here"; \
  } while (0)
