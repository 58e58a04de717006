// Runs a piece of a test in a child process whose address space is capped,
// to show that hostile input cannot make the code take unbounded memory.
#pragma once

#include <cstddef>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define BRENVIK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRENVIK_TEST_SANITIZED 1
#endif
#endif

namespace testing_support {

// Whether the tests run under a sanitizer.
constexpr bool kSanitized =
#if defined(BRENVIK_TEST_SANITIZED)
    true;
#else
    false;
#endif

// Sanitizers reserve terabytes of address space for their shadow memory, so
// an address-space limit cannot be used under them.
constexpr bool kAddressSpaceLimitUsable = !kSanitized;

// Forks; the child caps its address space at what it already uses plus
// `extraBytes`, runs `body` and exits with its result (0 to 255). Returns
// that exit status, or 128 + the signal number when the child was killed
// (an allocation that fails under the cap ends it with SIGABRT).
int runWithAddressSpaceLimit(std::size_t extraBytes, const std::function<int()>& body);

}  // namespace testing_support
