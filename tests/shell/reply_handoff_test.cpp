/*
 * Checks the store that holds a reply body under a generated path until it is fetched. keep
 * returns the path, take hands the body out once and gives nullopt from then on, clear drops
 * whatever is left, and waiting counts the bodies still held.
 */
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/channel/reply_handoff.hpp"

namespace {

using varnex::shell::ReplyHandoff;

TEST(ReplyHandoffTest, ServesEachBodyOnceUnderItsOwnName) {
  ReplyHandoff handoff;
  const std::string first = handoff.keep("[1,2,3]");
  // 3 << 20 is 3 MiB, so a large body takes the same road as a tiny one.
  const std::string second = handoff.keep(std::string(3 << 20, 'x'));
  ASSERT_NE(first, second);
  EXPECT_TRUE(ReplyHandoff::is_reply_path(first));
  EXPECT_TRUE(ReplyHandoff::is_reply_path(second));

  EXPECT_EQ(handoff.take(second), std::string(3 << 20, 'x'));
  EXPECT_EQ(handoff.take(second), std::nullopt) << "a second request for a served name is refused";
  EXPECT_EQ(handoff.take(first), "[1,2,3]") << "serving one name leaves the others";
  EXPECT_EQ(handoff.take(first), std::nullopt);
  EXPECT_EQ(handoff.waiting(), 0u);
}

TEST(ReplyHandoffTest, RefusesNamesItNeverHandedOut) {
  ReplyHandoff handoff;
  const std::string kept = handoff.keep("{}");
  const std::string name = kept.substr(ReplyHandoff::kPathPrefix.size());
  // Near misses: the bare prefix, a well-formed name never given out, and a real path one
  // character too long or too short. The take after the loop shows that failed lookups do not use
  // up the kept body.
  const std::vector<std::string> unknown = {
      "",
      "/",
      std::string(ReplyHandoff::kPathPrefix),
      std::string(ReplyHandoff::kPathPrefix) + "00000000-0000-4000-8000-000000000000",
      kept + "x",
      kept.substr(0, kept.size() - 1),
      "/" + name,  // the name without its folder
      "/index.html",
  };
  for (const auto& path : unknown) EXPECT_EQ(handoff.take(path), std::nullopt) << path;
  EXPECT_EQ(handoff.take(kept), "{}") << "the refusals served nothing";
}

TEST(ReplyHandoffTest, NamesAreUniqueAndLong) {
  ReplyHandoff handoff;
  std::vector<std::string> paths;
  for (int i = 0; i < 64; ++i) paths.push_back(handoff.keep(std::to_string(i)));
  std::sort(paths.begin(), paths.end());
  // Sorting puts equal paths side by side, so unique returns the end only if there were none.
  EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
  // At least 32 hex digits of name after the folder.
  const std::string name = paths.front().substr(ReplyHandoff::kPathPrefix.size());
  EXPECT_GE(std::count_if(name.begin(), name.end(), [](char c) { return std::isxdigit(c) != 0; }), 32);
}

TEST(ReplyHandoffTest, NothingKeptForAPageSurvivesItsLeaving) {
  ReplyHandoff handoff;
  const std::string a = handoff.keep("[\"a\"]");
  const std::string b = handoff.keep("[\"b\"]");
  handoff.clear();
  EXPECT_EQ(handoff.take(a), std::nullopt);
  EXPECT_EQ(handoff.take(b), std::nullopt);
  EXPECT_EQ(handoff.waiting(), 0u);
}

}  // namespace
