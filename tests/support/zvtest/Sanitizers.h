// Whether the test executable runs under a sanitizer, for the few tests whose
// fixture the sanitizer's runtime cannot live with (an address-space limit:
// AddressSanitizer maps its shadow memory and its stacks for use after return
// on demand, and aborts when the limit refuses them).
#pragma once

#include <gtest/gtest.h>

namespace zvtest {
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif
}  // namespace zvtest

// Skips the current test under AddressSanitizer, saying why.
#define ZV_SKIP_UNDER_ADDRESS_SANITIZER(why)                                                \
  do {                                                                                      \
    if (zvtest::kAddressSanitizer) GTEST_SKIP() << "not under AddressSanitizer: " << (why); \
  } while (0)
