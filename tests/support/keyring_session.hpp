// The tests' one way to a Secret Service: tests/support/keyring_session.sh
// runs a command in a private world with an unlocked keyring. When it cannot
// (a tool missing, the daemon did not come up) the test skips, or fails under
// CI=true (support/ci.hpp).
#pragma once

#include <string>

#include "support/ci.hpp"

namespace varnex::testing_support {

// The helper's exit status when a tool is missing or the keyring did not come
// up; it has said why on stderr and not run the command.
inline constexpr int kKeyringSessionUnavailable = 77;

inline std::string keyring_session_script() { return std::string(VARNEX_SOURCE_DIR) + "/tests/support/keyring_session.sh"; }

}  // namespace varnex::testing_support
