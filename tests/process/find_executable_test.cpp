#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "os/find_executable.hpp"
#include "support/temp_dir.hpp"

namespace varnex::os {
namespace {

namespace fs = std::filesystem;

class FindExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    make("a/tool", 0755);
    make("b/tool", 0755);
    make("plain/tool", 0644);
    make("group/tool", 0610);
    make("ext/tool.exe", 0755);
    fs::create_directories(root_ / "folder/tool");
    fs::create_directories(root_ / "links");
    fs::create_symlink(root_ / "a/tool", root_ / "links/tool");
    fs::create_directories(root_ / "dangling");
    fs::create_symlink(root_ / "nothing", root_ / "dangling/tool");
    previous_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override { fs::current_path(previous_); }

  void make(const std::string& rel, int mode) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "#!/bin/sh\n";
    fs::permissions(root_ / rel, static_cast<fs::perms>(mode));
  }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }

  testing_support::TempDir temp_;
  const fs::path& root_ = temp_.path();
  fs::path previous_;
};

TEST_F(FindExecutable, SearchesAbsoluteFoldersForExecutableRegularFiles) {
  struct Case {
    std::string name;
    std::string search;
    std::string expected;  // empty: not found
  };
  const Case cases[] = {
      {"tool", at("a") + ":" + at("b"), at("a/tool")},
      {"tool", at("b") + ":" + at("a"), at("b/tool")},
      {"tool", at("a") + "/", at("a/tool")},
      {"tool", at("plain") + ":" + at("b"), at("b/tool")},  // no execute bit
      {"tool", at("group"), at("group/tool")},              // any execute bit counts
      {"tool", at("folder") + ":" + at("b"), at("b/tool")},
      {"tool", at("links"), at("links/tool")},
      {"tool", at("dangling") + ":" + at("b"), at("b/tool")},
      // Empty and relative entries would mean the current folder (root_,
      // which holds a/tool): they are skipped.
      {"tool", "::a:./a:" + at("b"), at("b/tool")},
      {"tool", "a", ""},
      {"tool", "", ""},
      {"tool", at("ext"), ""},  // no extensions are tried
      {"missing", at("a") + ":" + at("b"), ""},
      {"", at("a"), ""},
  };
  for (const Case& c : cases) {
    auto found = find_executable_on_path(c.name, c.search);
    if (c.expected.empty()) {
      EXPECT_FALSE(found) << c.name << " in " << c.search << " gave " << found.value_or("");
    } else {
      EXPECT_EQ(found.value_or(""), fs::path(c.expected)) << c.name << " in " << c.search;
    }
  }
}

TEST_F(FindExecutable, NameWithSlashIsTakenAsAPathWhenAnythingIsThere) {
  struct Case {
    std::string name;
    bool found;
  };
  const Case cases[] = {
      {at("a/tool"), true},
      {at("plain/tool"), true},   // not executable, but it exists
      {at("folder/tool"), true},  // a folder exists too
      {"a/tool", true},           // relative to the current folder
      {"./b/tool", true},
      {at("a/none"), false},
      {"dangling/tool", false},
  };
  for (const Case& c : cases) {
    // The search list is not consulted for a path.
    auto found = find_executable_on_path(c.name, at("b"));
    EXPECT_EQ(found.has_value(), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(found.value_or(""), fs::path(c.name));
    }
  }
}

}  // namespace
}  // namespace varnex::os
