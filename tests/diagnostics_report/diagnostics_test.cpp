/*
 * Checks the diagnostics report, a JSON text about the app, the platform's host, the session, the
 * workspace and recent errors. A case prepares a session fixture and sometimes the platform
 * variable, then parses the report through run() and looks at single members. The counts are read
 * from the disk at the time of the report, so files are put in place before run() is called. The
 * later cases make sure that a damaged, replaced or missing folder lowers the counts to zero and
 * does not stop the report.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "session/fixture.hpp"
#include "diagnostics_report/diagnostics_report.hpp"
#include "support/outside_folder.hpp"

namespace varnex::diagnostics_report {
namespace {

using testing_support::put;
using testing_support::SessionFixture;

// Sets the platform address for one test and puts the previous value back.
class PlatformUrl {
 public:
  explicit PlatformUrl(std::optional<std::string> value) {
    // The old value is copied before the variable changes, because the pointer from getenv may no
    // longer be valid after setenv or unsetenv.
    if (const char* old = ::getenv(kName)) old_ = old;
    if (value) {
      ::setenv(kName, value->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }
  // A variable that was unset before is removed again, not left as an empty text.
  ~PlatformUrl() {
    if (old_) {
      ::setenv(kName, old_->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }
  // A copy would restore the variable a second time, perhaps after another test had set it.
  PlatformUrl(const PlatformUrl&) = delete;
  PlatformUrl& operator=(const PlatformUrl&) = delete;

 private:
  static constexpr const char* kName = "VARNEX_PLATFORM_URL";
  std::optional<std::string> old_;
};

nlohmann::json run(SessionFixture& fx, const RecentErrorLog& errors) {
  return nlohmann::json::parse(diagnostics(fx.core, errors));
}
// The temporary log is empty and lives until the whole call has returned, so the reference handed
// on stays valid.
nlohmann::json run(SessionFixture& fx) { return run(fx, RecentErrorLog{fx.clock}); }

TEST(Diagnostics, TheRecentErrorsAreTheLogHandedIn) {
  SessionFixture fx;
  RecentErrorLog errors{fx.clock};
  errors.record("not_found", "file not found: a.txt");
  errors.record("io_error", "io error: disk full");
  // run() returns a temporary, and auto makes a copy of the member, so the list outlives it.
  const auto listed = run(fx, errors)["recent_errors"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["code"], "not_found");
  EXPECT_EQ(listed[0]["ref"], "VARNEX-E1005");
  EXPECT_EQ(listed[1]["message"], "io error: disk full");
}

TEST(Diagnostics, WithoutSessionEveryPieceHasItsDefault) {
  PlatformUrl url("https://platform.example.test");
  SessionFixture fx;
  auto out = run(fx);
  // Parsed into a sorted object; the member order is checked on the text.
  EXPECT_EQ(out["app_version"], "0.2.1");
  EXPECT_EQ(out["os"], "linux");
  EXPECT_EQ(out["platform_host"], "platform.example.test");
  EXPECT_EQ(out["session"], nlohmann::json::parse(R"({"status":"unknown","has_platform_session":false,
      "server_revision":0,"sync_phase":"synced","unsynced_files":0})"));
  EXPECT_EQ(out["file_count"], 0);
  EXPECT_EQ(out["event_count"], 0);
  EXPECT_EQ(out["recent_errors"], nlohmann::json::array());
  std::string text = diagnostics(fx.core, RecentErrorLog{fx.clock});
  EXPECT_TRUE(text.starts_with(R"({"app_version":"0.2.1","os":"linux","arch":")")) << text;
  EXPECT_NE(text.find(R"("session":{"status":"unknown","has_platform_session":false,"server_revision":0,)"
                      R"("sync_phase":"synced","unsynced_files":0},"file_count":0,"event_count":0,"recent_errors":[)"),
            std::string::npos)
      << text;

  // With the app data folder set and the state marked as initialised, the status moves from
  // unknown to idle, still without a session.
  fx.core.state.set_app_data(fx.app_data());
  fx.core.state.mark_initialized();
  EXPECT_EQ(run(fx)["session"]["status"], "idle");
}

TEST(Diagnostics, PlatformHost) {
  struct Case {
    std::optional<std::string> url;
    std::string host;
  };
  // Just the host is reported: scheme, port, outer blanks and trailing slashes are left out. An
  // address that gives no host, such as host:8080, is shown as a fixed marker and not repeated.
  std::vector<Case> cases = {
      {"host:8080", "[unparseable]"},
      {"https://api.example.test:8443/", "api.example.test"},
      {"http://127.0.0.1:9000", "127.0.0.1"},
      {"not a url", "[unparseable]"},
      {"  https://trimmed.example.test//  ", "trimmed.example.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("(unset)"));
    PlatformUrl url(c.url);
    SessionFixture fx;
    EXPECT_EQ(run(fx)["platform_host"], c.host);
  }
}

TEST(Diagnostics, CountsWorkspaceFilesAndNonBlankEventLines) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // relative to the workspace
    std::optional<std::string> events;
    std::uint64_t file_count;
    std::uint64_t event_count;
  };
  // Past 64 MiB in few lines: counted all the same.
  std::string large;
  // 1 << 20 is one MiB, so 65 such lines pass 64 MiB by their text alone while the expected count
  // stays a small number.
  const std::string text(1u << 20, 'x');
  for (int i = 1; i <= 65; ++i) large += "{\"seq\":" + std::to_string(i) + ",\"p\":\"" + text + "\"}\n";
  // A .varnex folder is skipped at any depth, so src/.varnex/x leaves three files of four. A line
  // holding nothing but blanks, tabs or a carriage return is no event, and the last line counts
  // without a line feed. Bytes that are not UTF-8 make the whole log count as 0, including the
  // good line before them.
  std::vector<Case> cases = {
      {"only the state folder", {".varnex/revs.json", ".varnex/session.json"}, std::nullopt, 0, 0},
      {"files at any depth", {"a.txt", "src/b.py", "src/deep/c.py", "src/.varnex/x"}, std::nullopt, 3, 0},
      {"blank lines are not events", {}, "{\"seq\":1}\n\n   \n\t\r\n{\"seq\":2}\r\n\n", 0, 2},
      {"last line without line feed", {}, "{\"seq\":1}\n{\"seq\":2}", 0, 2},
      {"not UTF-8 text", {}, std::string("{\"seq\":1}\n\xff\xfe\n"), 0, 0},
      {"a log larger than 64 MiB", {}, large, 0, 65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlatformUrl url("https://platform.example.test");
    // A new fixture for each row, so files from one row are not counted in the next.
    SessionFixture fx;
    fx.activate();
    for (const auto& f : c.files) put(fx.workspace() / f, "x");
    // events.jsonl lives in the state folder and never counts as a file.
    if (c.events) put(fx.workspace() / ".varnex" / "events.jsonl", *c.events);
    auto out = run(fx);
    EXPECT_EQ(out["file_count"], c.file_count);
    EXPECT_EQ(out["event_count"], c.event_count);
    EXPECT_EQ(out["session"]["status"], "active");
    EXPECT_EQ(out["session"]["has_platform_session"], true);
  }
}

// The log is counted below the workspace's descriptor: a state folder
// swapped for a link to an outside one holding a log counts none of it.
TEST(Diagnostics, AStateFolderSwappedForALinkCountsNoEvents) {
  PlatformUrl url("https://platform.example.test");
  SessionFixture fx;
  fx.activate();
  put(fx.workspace() / ".varnex" / "events.jsonl", "{\"seq\":1}\n");
  // Shows that the log is counted before the swap; otherwise the zero at the end would prove
  // nothing.
  ASSERT_EQ(run(fx)["event_count"], 1);
  const auto outside = fx.workspace().parent_path() / "outside";
  // Two events here against one inside, so a followed link would show as 2 and the old log as 1.
  put(outside / "events.jsonl", "{\"seq\":1}\n{\"seq\":2}\n");
  testing_support::swap_for_link(fx.workspace() / ".varnex", fx.workspace().parent_path() / "varnex-aside", outside);
  EXPECT_EQ(run(fx)["event_count"], 0);
}

TEST(Diagnostics, MissingWorkspaceFolderCountsNothing) {
  PlatformUrl url("https://platform.example.test");
  SessionFixture fx;
  fx.activate();
  // The session is still active while its folder is gone, and the report must still be produced.
  std::filesystem::remove_all(fx.workspace());
  auto out = run(fx);
  EXPECT_EQ(out["file_count"], 0);
  EXPECT_EQ(out["event_count"], 0);
}

}  // namespace
}  // namespace varnex::diagnostics_report
