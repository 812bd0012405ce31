// Tests that need what a machine may not give (root, a mount namespace of their own, a FAT or a
// small file system) skip where it is missing; under continuous integration (the environment
// variable CI set to "true") every one of them must run, and a missing requirement fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace quenlow::testing {

// True when the tests run under continuous integration: CI=true.
inline bool UnderContinuousIntegration() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace quenlow::testing

// Skips the test, saying "reason" (anything that can be streamed into a message), unless
// "condition" holds; under CI=true fails it instead.
#define QUENLOW_REQUIRE(condition, reason)                                         \
  do {                                                                             \
    if (!(condition)) {                                                            \
      if (::quenlow::testing::UnderContinuousIntegration()) {                      \
        FAIL() << "required under CI=true, and missing: " << reason;               \
      }                                                                            \
      GTEST_SKIP() << reason;                                                      \
    }                                                                              \
  } while (false)
