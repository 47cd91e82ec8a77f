#pragma once
// Which sanitizer, if any, this code is built with, for the few places that
// depend on glibc's allocator: AddressSanitizer and ThreadSanitizer replace it
// with their own (no arenas, no heap top, no trimming), and AddressSanitizer
// checks only the blocks its own allocator hands out.
//   ZV_ADDRESS_SANITIZER    built with AddressSanitizer
//   ZV_SANITIZER_ALLOCATOR  built with AddressSanitizer or ThreadSanitizer

#if defined(__SANITIZE_ADDRESS__)
#define ZV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(ZV_ADDRESS_SANITIZER) || defined(__SANITIZE_THREAD__)
#define ZV_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZV_SANITIZER_ALLOCATOR 1
#endif
#endif
