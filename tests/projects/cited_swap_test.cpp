// The cited-line check against a local copy whose folder is swapped for a
// link to an outside folder holding the same names, at a chosen step: no
// outside line is ever hashed or matched.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "projects_fixture.hpp"
#include "reports/reports.hpp"
#include "support/outside_folder.hpp"
#include "util/sha256.hpp"

namespace varnex::reports::cited_swap {
namespace {

namespace fs = std::filesystem;
using testing_support::write_text;

const std::string kId = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";

class CitedSwap : public testing_support::ProjectsFixture {};

TEST_F(CitedSwap, AFolderOfTheCopySwappedForALinkNeverLeadsTheCheckOutside) {
  const std::string inside = sha256_hex("inside line");
  const std::string outside_line = sha256_hex("outside line");
  struct Case {
    const char* name;
    std::string at;       // the step: a path below the copy ("" the copy itself)
    std::string swapped;  // below the copy ("" the copy itself)
    std::string outcome;  // the state and whose line it hashed, or the error
  };
  const Case cases[] = {
      {"src, before the copy is opened", "", "src", "path escapes the workspace"},
      {"src, before it is opened", "src", "src", "path escapes the workspace"},
      {"src, once it is open", "src/a.txt", "src", "older_snapshot inside"},
      {"the copy itself, before it is opened", "", "", "file not found: the project folder {copy}"},
      {"the copy itself, once it is open", "src", "", "older_snapshot inside"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = fs::canonical(project("copy-" + std::to_string(n)));
    const fs::path outside = temp / ("outside-" + std::to_string(n));
    const fs::path aside = temp / ("aside-" + std::to_string(n));
    ++n;
    write_text(copy / "src" / "a.txt", "inside line\n");
    write_text(outside / "a.txt", "outside line\n");
    write_text(outside / "src" / "a.txt", "outside line\n");
    const auto before = testing_support::snapshot_tree(outside);
    app.script_pick(copy.string());
    ASSERT_TRUE(report_pick_folder(state, app, kId));

    const fs::path place = c.swapped.empty() ? copy : copy / c.swapped;
    auto got = report_check_local(state, kId, "src/a.txt", 1, 1, outside_line, std::nullopt,
                                  testing_support::swap_at_step(c.at, place, aside, outside));
    std::string outcome;
    if (got) {
      EXPECT_NE(got->state, CitedLinesState::lines_match) << "an outside line was matched";
      EXPECT_NE(got->localLinesSha256, outside_line) << "an outside line was hashed";
      const char* state_name = got->state == CitedLinesState::older_snapshot ? "older_snapshot" : "another state";
      outcome = std::string(state_name) + (got->localLinesSha256 == inside ? " inside" : " not inside");
    } else {
      outcome = error_message(got.error());
    }
    std::string expected = c.outcome;
    if (auto at = expected.find("{copy}"); at != std::string::npos) expected.replace(at, 6, copy.string());
    EXPECT_EQ(outcome, expected);
    EXPECT_EQ(testing_support::snapshot_tree(outside), before);
  }
}

// Links inside the copy, read through the copy's descriptor: one that leads
// inside is followed, one that leads out is refused, a dangling one is a
// missing file.
TEST_F(CitedSwap, LinksInsideTheCopyAreFollowedOnlyWhereTheyLeadInside) {
  const fs::path copy = fs::canonical(project("copy"));
  write_text(copy / "src" / "a.txt", "inside line\n");
  write_text(temp / "outside" / "a.txt", "outside line\n");
  fs::create_symlink(copy / "src" / "a.txt", copy / "in.txt");
  fs::create_directory_symlink(copy / "src", copy / "in-folder");
  fs::create_symlink(temp / "outside" / "a.txt", copy / "out.txt");
  fs::create_symlink(copy / "gone.txt", copy / "dangling.txt");
  app.script_pick(copy.string());
  ASSERT_TRUE(report_pick_folder(state, app, kId));
  const std::string inside = sha256_hex("inside line");
  for (const char* path : {"in.txt", "in-folder/a.txt", "in-folder/../src/a.txt"}) {
    SCOPED_TRACE(path);
    auto got = report_check_local(state, kId, path, 1, 1, inside, std::nullopt);
    if (std::string_view(path).find("..") != std::string_view::npos) {
      EXPECT_EQ(got.error(), AppError::path_escape());
    } else {
      ASSERT_TRUE(got) << error_message(got.error());
      EXPECT_EQ(got->state, CitedLinesState::lines_match);
    }
  }
  EXPECT_EQ(report_check_local(state, kId, "out.txt", 1, 1, inside, std::nullopt).error(), AppError::path_escape());
  EXPECT_EQ(report_check_local(state, kId, "dangling.txt", 1, 1, inside, std::nullopt)->state,
            CitedLinesState::missing_file);
}

}  // namespace
}  // namespace varnex::reports::cited_swap
