// What a test does when it cannot run (a tool it needs is missing, no
// keyring can be started): skip on a developer's machine, fail under
// CI=true, where a skip would pass a suite that never ran.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace varnex::testing_support {

inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && (std::string_view(ci) == "true" || std::string_view(ci) == "1");
}

}  // namespace varnex::testing_support

// Skips the test with `message`, or fails it under CI=true. Returns from the
// calling function either way.
#define VARNEX_SKIP_UNLESS_CI(message)                                             \
  do {                                                                             \
    if (::varnex::testing_support::under_ci()) {                                   \
      GTEST_FAIL() << message << " (a test that cannot run fails under CI=true)"; \
    } else {                                                                       \
      GTEST_SKIP() << message;                                                     \
    }                                                                              \
  } while (0)
