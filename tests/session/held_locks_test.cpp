#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "files/unique_fd.hpp"
#include "session/session_files.hpp"

namespace varnex::session {
namespace {

using testing_support::SessionFixture;

// The session locks belong to the state that took them, not to the process:
// a second state over the same data folder (a second Core, as a test or a
// second client builds one) meets the first one's lock as another holder's,
// and once the first state goes its lock goes with it.
TEST(HeldLocks, EachStateHoldsItsOwnLocksUntilItGoes) {
  SessionFixture fx;
  std::optional<SessionState> first(std::in_place, fx.clock);
  first->set_app_data(fx.app_data());
  SessionState second(fx.clock);
  second.set_app_data(fx.app_data());

  ASSERT_TRUE(write_lock_file(*first, "s1"));
  const UniqueFd state_folder(::open((fx.workspace() / ".varnex").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(state_folder);
  EXPECT_FALSE(held_lock_at(*first, state_folder.get()));
  const auto held = held_lock_at(second, state_folder.get());
  ASSERT_TRUE(held);
  EXPECT_EQ(held->pid, static_cast<std::uint32_t>(::getpid()));
  const auto taken = write_lock_file(second, "s1");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), AppError::session_locked(static_cast<std::uint32_t>(::getpid())));

  first.reset();
  EXPECT_FALSE(held_lock_at(second, state_folder.get()));
  EXPECT_TRUE(write_lock_file(second, "s1"));
}

}  // namespace
}  // namespace varnex::session
