// Whether this test program is built with a sanitizer, for the tests whose conditions a
// sanitizer's runtime cannot take (a small address space, a fault signal from outside, a
// fork loop at full speed).
#pragma once

namespace selftest {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderTheThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kUnderTheThreadSanitizer = true;
#else
inline constexpr bool kUnderTheThreadSanitizer = false;
#endif
#else
inline constexpr bool kUnderTheThreadSanitizer = false;
#endif

// The address or the thread sanitizer.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderASanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderASanitizer = true;
#else
inline constexpr bool kUnderASanitizer = kUnderTheThreadSanitizer;
#endif
#else
inline constexpr bool kUnderASanitizer = kUnderTheThreadSanitizer;
#endif

}  // namespace selftest
