// A link planted where the client writes one of its files: a hard link or a
// symbolic link to a file outside the client's folders. The write must leave
// the outside file as it was and end with a regular file of the client's own.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/files.hpp"

namespace varnex::testing_support {

enum class PlantedLink { Hard, Symbolic };

inline const char* planted_link_name(PlantedLink kind) { return kind == PlantedLink::Hard ? "hard link" : "symbolic link"; }

inline constexpr PlantedLink kPlantedLinks[] = {PlantedLink::Hard, PlantedLink::Symbolic};

// The outside file, made anew, and the link to it at `at`.
class OutsideFile {
 public:
  OutsideFile(std::filesystem::path outside, PlantedLink kind, const std::filesystem::path& at)
      : path_(std::move(outside)), kind_(kind) {
    std::filesystem::create_directories(path_.parent_path());
    std::filesystem::remove(path_);
    put(path_, kContent);
    ::chmod(path_.c_str(), kMode);
    std::filesystem::create_directories(at.parent_path());
    std::filesystem::remove(at);
    if (kind == PlantedLink::Hard) {
      std::filesystem::create_hard_link(path_, at);
    } else {
      std::filesystem::create_symlink(path_, at);
    }
  }

  // The outside file as it was (content, mode, one link), and `written` a
  // regular file of its own (holding `content` when given).
  void expect_untouched(const std::filesystem::path& written,
                        const std::optional<std::string>& content = std::nullopt) const {
    const std::string what = planted_link_name(kind_);
    struct stat outside {};
    ASSERT_EQ(::lstat(path_.c_str(), &outside), 0) << what;
    EXPECT_EQ(slurp(path_), kContent) << what << ": the outside file was written through";
    EXPECT_EQ(outside.st_mode & 07777, kMode) << what << std::oct << ": " << (outside.st_mode & 07777);
    EXPECT_EQ(outside.st_nlink, 1u) << what << ": the store is still tied to the outside file";
    struct stat own {};
    ASSERT_EQ(::lstat(written.c_str(), &own), 0) << what << ": " << written;
    EXPECT_TRUE(S_ISREG(own.st_mode)) << what << ": " << written << " is no regular file";
    EXPECT_EQ(own.st_nlink, 1u) << what << ": " << written;
    EXPECT_FALSE(own.st_dev == outside.st_dev && own.st_ino == outside.st_ino) << what;
    if (content) {
      EXPECT_EQ(slurp(written), *content) << what << ": " << written;
    }
  }

 private:
  static constexpr const char* kContent = "outside, not the client's";
  static constexpr mode_t kMode = 0640;
  std::filesystem::path path_;
  PlantedLink kind_;
};

}  // namespace varnex::testing_support
