// A workspace's `.varnex` swapped for a link to an outside folder that holds
// state files of the same names, each saying it is the outside's: the tests
// of every reader and writer of the state files show that none of them is
// reached through the link (the outside tree stays as it was, and nothing of
// it comes back).
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/outside_folder.hpp"

namespace varnex::testing_support {

// What the outside's state files hold.
inline constexpr const char* kOutsideRecord =
    R"({"owner_id":"user-1","platform_session_id":"s1","status":"active","title":"outside","organization":null,)"
    R"("duration_minutes":null,"started_at":null,"ends_at":null,"consent_accepted":true,)"
    R"("consent_policy_version":null,"server_revision":77,"saved_at":"t"})";
inline constexpr const char* kOutsideEvent =
    R"({"seq":41,"ts":"2020-01-01T00:00:00+00:00","kind":"outside_kind","payload":{}})";

class SwappedStateFolder {
 public:
  // `workspace` gets its `.varnex` if it has none; `outside` is made with the
  // bait files.
  SwappedStateFolder(std::filesystem::path workspace, std::filesystem::path outside)
      : varnex_(std::move(workspace) / ".varnex"), outside_(std::move(outside)) {
    std::filesystem::create_directories(varnex_);
    put(outside_ / "session.json", kOutsideRecord);
    put(outside_ / "revs.json", R"({"outside.py":9})");
    put(outside_ / "lock", R"({"pid":1,"started_at":"2020-01-01T00:00:00+00:00","app_version":"0.2.1"})");
    put(outside_ / "sync-journal.json", R"({"dirty_paths":["outside.py"],"attempts":3})");
    put(outside_ / "events.jsonl", std::string(kOutsideEvent) + "\n");
    put(outside_ / "package.json", R"({"outside":true})");
    put(outside_ / "test-command.json", R"(["outside-runner"])");
  }

  // Moves `.varnex` aside and puts the link in its place.
  void swap() {
    before_ = snapshot_tree(outside_);
    swap_for_link(varnex_, aside(), outside_);
  }
  // Puts the real folder back in place of the link.
  void restore() {
    std::filesystem::remove(varnex_);
    std::filesystem::rename(aside(), varnex_);
  }
  std::filesystem::path aside() const { return varnex_.parent_path() / ".varnex-aside"; }

  void expect_outside_unchanged() const { EXPECT_EQ(snapshot_tree(outside_), before_) << "the outside was written"; }

  static std::string refusal() { return "io error: the workspace's .varnex is a link, not a folder"; }

 private:
  std::filesystem::path varnex_;
  std::filesystem::path outside_;
  TreeSnapshot before_;
};

}  // namespace varnex::testing_support
