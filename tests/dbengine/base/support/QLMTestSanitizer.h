#pragma once

// Whether the test runs under AddressSanitizer (scripts/sanitize, which adds
// UndefinedBehaviorSanitizer): some limits a test puts on the process leave
// the sanitizers' runtime without what it needs itself.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif
