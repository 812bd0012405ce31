// Whether the tests are built with the sanitizers (QUENLOW_SANITIZE). There every program runs
// several times slower and each process ends with a leak check of some 20 ms, so the tests that
// start thousands of processes or rewrite hundreds of megabytes do less of the same work; the plain
// build runs them at full size.
#pragma once

namespace quenlow::testing {

#ifdef QUENLOW_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace quenlow::testing
