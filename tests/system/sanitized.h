// Whether the test binary is built with AddressSanitizer. The long sweeps check a part of their cases
// there: the memory faults a sweep can meet show up in that part as well, at a fraction of the time, and
// the release tree checks all of them.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif
