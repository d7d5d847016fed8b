// A hand-in whose freeze fails part way, as a full disk stops a write,
// leaves no temporary file of its own behind to hold the space.
#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fake_platform/auth_routes.hpp"
#include "fake_platform/fake_platform.hpp"
#include "handin_fixture.hpp"
#include "task/handin/send.hpp"
#include "files/atomic_file.hpp"

namespace varnex::task::handin::hand_in_cleanup {
namespace {

namespace fs = std::filesystem;

class HandInCleanup : public testing::TaskWorld {
 protected:
  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
};

TEST_F(HandInCleanup, AFreezeStoppedMidWriteLeavesNoTemporary) {
  sign_in.sign_in_as();
  write_project();
  struct Case {
    const char* name;
    std::string_view target;  // the file whose write the full disk stops
  };
  for (const Case c : {Case{"the archive", kArchiveFile}, Case{"the record", kIntentFile}}) {
    SCOPED_TRACE(c.name);
    HandInTasks tasks;
    // Half the content reaches the temporary file; then the disk is full.
    const FreezeStep full_disk = [&]() -> Result<FrozenSubmission> {
      if (c.target == kIntentFile) {
        if (auto frozen = freeze(); !frozen) return frozen;
      }
      auto written = write_file_atomic_with(folder() / c.target, [](int fd) -> Result<void> {
        if (auto half = write_all_to_fd(fd, std::string(65'536, 'z')); !half) return half;
        return fail(io_error_from_errno(ENOSPC));
      });
      if (!written) return fail(written.error());
      return fail(AppError::io("the disk was meant to be full"));
    };
    auto handed = hand_in(sign_in.context(), tasks, folder(), testing::kTask, full_disk);
    ASSERT_FALSE(handed);
    EXPECT_EQ(handed.error(), io_error_from_errno(ENOSPC));
    for (const auto& entry : fs::directory_iterator(folder())) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
  }
}

}  // namespace
}  // namespace varnex::task::handin::hand_in_cleanup
