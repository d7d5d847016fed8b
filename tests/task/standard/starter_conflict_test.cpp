// A starter that holds one name both as a file and as a folder of files:
// the refusal names the entry that could not be written, and nothing of
// the starter stays on disk.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "task/standard/standard.hpp"
#include "util/sha256.hpp"
#include "zip/detail/format.hpp"
#include "zip/zip_support.hpp"

namespace varnex::task::standard::starter_conflict {
namespace {

namespace fs = std::filesystem;
using zip::testing::RawEntry;

RawEntry file_entry(const std::string& name) { return zip::testing::entry_of(name, "print(1)\n", zip::kMethodStored); }

TEST(StarterConflict, AFileAndAFolderOfOneNameNameTheEntryThatFailed) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    std::string error;
  };
  const Case cases[] = {
      {"the file first", {"r/src/a", "r/src/a/b.py"},
       "io error: the starter file src/a/b.py could not be written: Not a directory (os error 20)"},
      {"the folder first", {"r/src/a/b.py", "r/src/a"},
       "io error: the starter file src/a could not be written: File exists (os error 17)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir temp;
    const fs::path task = temp / "engineering-0b5e1c1e";
    std::vector<RawEntry> entries;
    for (const auto& name : c.entries) entries.push_back(file_entry(name));
    const std::string archive = zip::testing::build_zip(entries);
    auto files = extract_starter(archive, sha256_hex(archive), "r", task);
    ASSERT_FALSE(files);
    EXPECT_EQ(error_message(files.error()), c.error);
    EXPECT_FALSE(fs::exists(fs::symlink_status(task / "r")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(task / ".r.partial")));
  }
}

}  // namespace
}  // namespace varnex::task::standard::starter_conflict
