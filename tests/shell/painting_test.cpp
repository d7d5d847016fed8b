/*
 * Checks that a GPU is recognised by device files below a given folder, and that the CPU painting
 * variable is set to "1" only when no GPU is found and the variable has no value yet. FakeDev
 * supplies the folder, and the fixture clears the variable before each of its tests, so the
 * outcome does not depend on the caller's environment.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/rendering/painting.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnex::shell;

// A stand-in for /dev holding the named files.
class FakeDev {
 public:
  explicit FakeDev(std::initializer_list<const char*> files) {
    // Process id and counter keep folders apart between parallel runs and within one test.
    root_ = fs::temp_directory_path() / ("varnex-painting-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter_++));
    fs::create_directories(root_);
    for (const char* f : files) {
      fs::create_directories((root_ / f).parent_path());
      std::ofstream(root_ / f).put('\0');
    }
  }
  ~FakeDev() { fs::remove_all(root_); }
  const fs::path& path() const { return root_; }

 private:
  static inline int counter_ = 0;
  fs::path root_;
};

// Restores the painting variable as it was before the test.
class PaintingVariable : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* v = std::getenv(kCpuPaintingVariable);
    had_ = v != nullptr;
    // Copied, because the pointer from getenv may not survive the unsetenv below.
    if (had_) before_ = v;
    ::unsetenv(kCpuPaintingVariable);
  }
  void TearDown() override {
    if (had_) ::setenv(kCpuPaintingVariable, before_.c_str(), 1);
    else ::unsetenv(kCpuPaintingVariable);
  }
  static std::string value() {
    const char* v = std::getenv(kCpuPaintingVariable);
    return v == nullptr ? "(unset)" : v;
  }

 private:
  bool had_ = false;
  std::string before_;
};

TEST(GpuDevice, ARenderNodeOrTheNvidiaDriverIsAGpuAndADisplayOnlyDeviceIsNot) {
  // The temporary FakeDev lives until the full expression ends, so its folder still exists during
  // the check.
  EXPECT_TRUE(has_gpu_device(FakeDev({"dri/card0", "dri/renderD128"}).path()));
  EXPECT_TRUE(has_gpu_device(FakeDev({"nvidiactl"}).path()));
  EXPECT_FALSE(has_gpu_device(FakeDev({"dri/card0"}).path()));
  EXPECT_FALSE(has_gpu_device(FakeDev({"null", "zero"}).path()));
  EXPECT_FALSE(has_gpu_device("/nonexistent-varnex-dev"));
}

TEST_F(PaintingVariable, WithoutAGpuThePageIsPaintedOnTheCpu) {
  EXPECT_TRUE(choose_painting(FakeDev({"dri/card0"}).path()));
  EXPECT_EQ(value(), "1");
}

TEST_F(PaintingVariable, WithAGpuWebKitKeepsItsOwnChoice) {
  EXPECT_FALSE(choose_painting(FakeDev({"dri/renderD128"}).path()));
  EXPECT_EQ(value(), "(unset)");
}

TEST_F(PaintingVariable, AValueTheUserSetIsKept) {
  ::setenv(kCpuPaintingVariable, "0", 1);
  // No GPU here, yet "0" counts as set and blocks the change.
  EXPECT_FALSE(choose_painting(FakeDev({}).path()));
  EXPECT_EQ(value(), "0");
}

}  // namespace
