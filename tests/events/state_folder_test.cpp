// The event log is appended to and read only through the workspace's
// `.varnex` opened without following a link: with `.varnex` swapped for a
// link to an outside folder that holds a log, before an append or a read
// or between two, nothing is appended there and none of its events read.
#include <gtest/gtest.h>

#include "../session/fixture.hpp"
#include "../session/swapped_state_folder.hpp"
#include "events/event_log.hpp"

namespace varnex::events {
namespace {

using testing_support::SessionFixture;
using testing_support::slurp;
using testing_support::SwappedStateFolder;

TEST(EventLogStateFolder, ALinkInItsPlaceIsNeverAppendedToOrRead) {
  SessionFixture fx;
  fx.activate();
  ASSERT_TRUE(record_local_event(fx.core.state, fx.core.seq, "session_started", nlohmann::json::object()));
  SwappedStateFolder swapped(fx.workspace(), fx.app_data() / "outside");
  swapped.swap();
  for (int i = 0; i < 3; ++i) {
    auto appended = record_local_event(fx.core.state, fx.core.seq, "file_saved", nlohmann::json::object());
    ASSERT_FALSE(appended);
    EXPECT_EQ(error_message(appended.error()), SwappedStateFolder::refusal());
  }
  auto read = get_events(fx.core.state, fx.core.seq);
  ASSERT_FALSE(read) << *read;
  EXPECT_EQ(error_message(read.error()), SwappedStateFolder::refusal());
  swapped.expect_outside_unchanged();

  // Back in place: the log holds the one event of its own.
  swapped.restore();
  auto events = get_events(fx.core.state, fx.core.seq);
  ASSERT_TRUE(events) << error_message(events.error());
  EXPECT_EQ(events->find("outside_kind"), std::string::npos) << *events;
  EXPECT_NE(events->find("session_started"), std::string::npos) << *events;
  EXPECT_EQ(slurp(swapped.aside().parent_path() / ".varnex" / "events.jsonl").find("file_saved"), std::string::npos);
}

TEST(EventLogStateFolder, AMissingStateFolderIsAnEmptyLog) {
  SessionFixture fx;
  fx.activate();
  std::filesystem::remove_all(fx.workspace() / ".varnex");
  EXPECT_EQ(get_events(fx.core.state, fx.core.seq).value(), "[]");
  // The append never makes the folder.
  EXPECT_FALSE(record_local_event(fx.core.state, fx.core.seq, "k", nullptr));
  EXPECT_FALSE(std::filesystem::exists(fx.workspace() / ".varnex"));
}

}  // namespace
}  // namespace varnex::events
