// Damaged state files moved aside: each copy keeps its own name, whatever
// is already there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "files/set_aside.hpp"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::slurp;
using testing_support::TempDir;

TEST(SetAside, NeverOverAnEarlierCopy) {
  struct Case {
    const char* name;
    std::vector<const char*> taken;  // entries already there, each holding its own name
    const char* got;
  };
  const Case cases[] = {
      {"first copy", {}, "s.json.damaged"},
      {"one earlier copy", {"s.json.damaged"}, "s.json.damaged-1"},
      {"two earlier copies", {"s.json.damaged", "s.json.damaged-1"}, "s.json.damaged-2"},
      {"a gap is filled", {"s.json.damaged", "s.json.damaged-2"}, "s.json.damaged-1"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    put(dir / "s.json", "{damaged");
    for (const char* taken : c.taken) put(dir / taken, taken);
    auto kept = set_aside(dir / "s.json", "s.json.damaged");
    ASSERT_TRUE(kept) << c.name;
    EXPECT_EQ(*kept, c.got) << c.name;
    EXPECT_EQ(slurp(dir / c.got), "{damaged") << c.name;
    EXPECT_FALSE(fs::exists(dir / "s.json")) << c.name;
    for (const char* taken : c.taken) EXPECT_EQ(slurp(dir / taken), taken) << c.name;
  }
}

// A link at the copy's name is an earlier entry like any other: neither
// replaced nor followed.
TEST(SetAside, ALinkAtTheNameIsLeftAsItIs) {
  TempDir dir;
  put(dir / "outside", "outside");
  put(dir / "s.json", "{damaged");
  fs::create_symlink(dir / "outside", dir / "s.json.damaged");
  auto kept = set_aside(dir / "s.json", "s.json.damaged");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "s.json.damaged-1");
  EXPECT_TRUE(fs::is_symlink(dir / "s.json.damaged"));
  EXPECT_EQ(slurp(dir / "outside"), "outside");
  EXPECT_EQ(slurp(dir / "s.json.damaged-1"), "{damaged");
}

TEST(SetAside, NothingToMoveIsTheSystemsError) {
  TempDir dir;
  auto kept = set_aside(dir / "s.json", "s.json.damaged");
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error(), ENOENT);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "s.json.damaged")));
}

}  // namespace
}  // namespace varnex
