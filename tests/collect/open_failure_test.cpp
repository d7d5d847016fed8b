// A scan whose folder cannot be opened for want of descriptors or memory
// is the I/O failure it is, not a folder that could not be read.
#include <fcntl.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "collect/collect_list.hpp"
#include "collect/scan_tree.hpp"

namespace varnex::collect::open_failure {
namespace {

using testing::Tree;

TEST(CollectListOpenFailures, OutOfDescriptorsOrMemoryIsAnIoFailure) {
  Tree tree;
  tree.add("a.txt");
  struct Case {
    int error;
    std::string answer;  // {root}: the project folder's path
  };
  const Case cases[] = {
      {EMFILE, "io error: Too many open files (os error 24)"},
      {ENFILE, "io error: Too many open files in system (os error 23)"},
      {ENOMEM, "io error: Cannot allocate memory (os error 12)"},
      // A folder the user may not read stays what it is.
      {EACCES, "execution error: root_refused: {root} could not be read: Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ScanOptions options;
    options.open_root = [&c](const char*, int) {
      errno = c.error;
      return -1;
    };
    auto listed = collect_list_in({tree.root(), "project"}, options);
    ASSERT_FALSE(listed);
    std::string expected = c.answer;
    if (auto at = expected.find("{root}"); at != std::string::npos) expected.replace(at, 6, tree.root().string());
    EXPECT_EQ(error_message(listed.error()), expected);
  }
}

}  // namespace
}  // namespace varnex::collect::open_failure
