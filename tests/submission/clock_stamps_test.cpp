// What the writers store is stamped by the clock the core hands down, never
// by the system's: a clock set to a fixed time shows that time in every one.
#include <gtest/gtest.h>

#include <functional>

#include "events/event_log.hpp"
#include "session/session_files.hpp"
#include "submission/submit_fixture.hpp"
#include "task/standard/standard.hpp"

namespace varnex::submission {
namespace {

using nlohmann::json;
using testing_support::put;
using testing_support::slurp;
using testing_support::SubmitFixture;

// The draft is stored under this id and its journal is looked up by the same id, so the two uses
// have to agree.
constexpr std::string_view kTask = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";

class ClockStamps : public ::testing::Test, protected SubmitFixture {
 protected:
  // The directories are set up in the constructor body, which runs after the member initialisers:
  // eng_state is handed dirs before init is called on it.
  ClockStamps() { dirs.init(dir.path() / "data", dir.path() / "docs"); }

  json stored(const std::filesystem::path& file) const { return json::parse(slurp(file)); }

  // Declared before eng_state because members are initialised in declaration order and eng_state
  // is built from dirs.
  task::folders::EngDirs dirs;
  task::standard::EngState eng_state{dirs, sign_in.context()};
};

TEST_F(ClockStamps, EveryWriterStoresTheHandedClocksTime) {
  using namespace std::chrono;
  // The clock is set before anything is written. The 123 ms part makes a writer that drops or
  // rounds the fraction fail the comparison with "…09.123+00:00".
  sign_in.clock().set(sys_days(2031y / May / 6) + 7h + 8min + 9s + 123ms);
  const std::string expected = "2031-05-06T07:08:09.123+00:00";
  put(root() / "a.txt", "ay");
  package(R"({"scenarioId": "sc-1", "scenarioVersion": "v3", "manifest": {}, "execution": "local"})");
  submit_route();

  struct Case {
    const char* what;
    // Kept as a callable so that the write happens inside the loop, under the trace that names its
    // case.
    std::function<std::string()> stamp;  // writes, then reads back what was stored
  };
  const Case cases[] = {
      {"an event line",
       [&] {
         EXPECT_TRUE(events::record_local_event(core.state, core.seq, "tests_run", json::object()));
         return event_lines().back().at("ts").get<std::string>();
       }},
      {"the lock file",
       [&] {
         EXPECT_TRUE(session::write_lock_file(core.state, "s-1"));
         return stored(root() / ".varnex" / "lock").at("started_at").get<std::string>();
       }},
      {"the session record",
       [&] {
         EXPECT_TRUE(session::persist_session(core.state));
         return stored(root() / ".varnex" / "session.json").at("saved_at").get<std::string>();
       }},
      {"the receipt",
       [&] {
         // The hand-in can succeed here because the package file and the submit route were put in
         // place before the table.
         auto receipt = submit(sign_in.context(), core, recent_errors, json{{"summary", "done"}}, false);
         EXPECT_TRUE(receipt) << error_message(receipt.error());
         return stored(root() / ".varnex" / "receipt.json").at("submitted_at").get<std::string>();
       }},
      {"a task's draft journal",
       [&] {
         EXPECT_TRUE(task::standard::eng_draft_store(eng_state, kTask, "testing", "ran it", 1, false));
         auto journal = dirs.state_file_path(kTask, "drafts.json");
         return stored(journal.value()).at("fields").at("testing").at("savedAt").get<std::string>();
       }},
      {"the recent-error log",
       [&] {
         // This stamp is read from the log's snapshot, not from a file; the entry just recorded is
         // its last.
         recent_errors.record("io_error", "io error: disk full");
         return recent_errors.snapshot().back().ts;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An expectation, not an assertion, so one wrong stamp does not hide those of the later cases.
    EXPECT_EQ(c.stamp(), expected);
  }
}

}  // namespace
}  // namespace varnex::submission
