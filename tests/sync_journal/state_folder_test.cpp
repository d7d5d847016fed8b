// The sync journal is loaded and saved only through the workspace's
// `.varnex` opened without following a link: with `.varnex` swapped for a
// link to an outside folder holding a journal, nothing of it is loaded and
// no save, mark or reset reaches it.
#include <gtest/gtest.h>

#include "../session/fixture.hpp"
#include "../session/swapped_state_folder.hpp"
#include "session/sync_journal.hpp"

namespace varnex::sync {
namespace {

using testing_support::SessionFixture;
using testing_support::slurp;
using testing_support::SwappedStateFolder;

TEST(JournalStateFolder, ALinkInItsPlaceIsNeverLoadedOrSaved) {
  SessionFixture fx;
  fx.activate();
  ASSERT_TRUE(fx.core.sync.mark_path_dirty("own.py"));
  SwappedStateFolder swapped(fx.workspace(), fx.app_data() / "outside");
  swapped.swap();
  EXPECT_EQ(fx.core.sync.load(), Journal{});
  EXPECT_TRUE(fx.core.sync.sync_status().dirty_paths.empty());
  auto marked = fx.core.sync.mark_path_dirty("second.py");
  ASSERT_FALSE(marked);
  EXPECT_EQ(error_message(marked.error()), SwappedStateFolder::refusal());
  EXPECT_FALSE(fx.core.sync.save(Journal{}));
  fx.core.sync.reset_after_submit();
  swapped.expect_outside_unchanged();
  // The real journal kept the mark made before the swap, and only it.
  swapped.restore();
  EXPECT_EQ(fx.core.sync.load().dirty_paths, std::vector<std::string>{"own.py"});
}

}  // namespace
}  // namespace varnex::sync
