// A project file rewritten in place while it is read, and a folder on the
// way that an ordinary user may not search, as collect_read answers them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "collect/collect_read.hpp"
#include "projects/project_lookup.hpp"
#include "projects/projects.hpp"
#include "projects_fixture.hpp"
#include "support/unprivileged.hpp"

namespace varnex::projects::read_changes {
namespace {

namespace fs = std::filesystem;
using testing_support::write_text;

class ReadChanges : public testing_support::ProjectsFixture {};

// The rewrite keeps the size, so only the file's times tell it; the file's
// modification time is set back first, so that the rewrite moves it even
// within one tick of the clock the file system stamps with.
TEST_F(ReadChanges, AFileRewrittenInPlaceAtTheSameSizeMidReadIsRefused) {
  const fs::path folder = *ensure_real_folder(project("p"));
  const std::string first(70'000, 'a');
  const std::string second(70'000, 'b');
  write_text(folder / "f.txt", first);
  const struct timespec long_ago[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "f.txt").c_str(), long_ago, 0), 0);
  int rewrites = 0;
  ProjectReadHooks hooks;
  hooks.mid_read = [&] {
    const int fd = ::open((folder / "f.txt").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, second.data(), second.size(), 0), static_cast<ssize_t>(second.size()));
    ::close(fd);
    ++rewrites;
  };
  auto got = read_project_file(folder, "f.txt", hooks);
  EXPECT_EQ(rewrites, 1);
  ASSERT_FALSE(got) << "answered " << got->size() << " bytes as a success";
  EXPECT_EQ(got.error(), (ReadRefusal{RefusalKind::Failed, "changed while reading"}));
  // Read again, undisturbed, it is the new version whole.
  EXPECT_EQ(read_project_file(folder, "f.txt").value(), second);
}

// As the hand-in scan names a folder the candidate may not read: relative to
// the project folder; a file it may not read is named the same way, its
// line breaks and control characters written as escapes.
TEST_F(ReadChanges, AFolderOrFileTheUserMayNotReadIsNamedRelativeToTheProject) {
  const fs::path dir = project("p");
  auto link = projects_connect(state, dir.string(), "project").value();
  write_text(dir / "src" / "locked" / "a.txt", "locked");
  write_text(dir / "src" / "locked" / "deep" / "b.txt", "locked");
  write_text(dir / "secret.txt", "secret");
  write_text(dir / "src" / "line\nbreak.txt", "secret");
  testing_support::readable_for_everyone(dir);
  testing_support::readable_for_everyone(folders.app_data);
  ASSERT_EQ(::chmod((dir / "src" / "locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir / "secret.txt").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir / "src" / "line\nbreak.txt").c_str(), 0), 0);
  const auto answer = [&](const std::string& path) {
    return testing_support::run_unprivileged([&] {
      auto got = collect::collect_read(state, link.id, path);
      return got ? "bytes " + got->bytes : error_message(got.error());
    });
  };
  EXPECT_EQ(answer("src/locked/a.txt"), "io error: src/locked could not be read: Permission denied (os error 13)");
  EXPECT_EQ(answer("src/locked/deep/b.txt"),
            "io error: src/locked could not be read: Permission denied (os error 13)");
  EXPECT_EQ(answer("secret.txt"), "io error: secret.txt could not be read: Permission denied (os error 13)");
  EXPECT_EQ(answer("src/line\nbreak.txt"),
            "io error: src/line\\nbreak.txt could not be read: Permission denied (os error 13)");
  ASSERT_EQ(::chmod((dir / "src" / "locked").c_str(), 0755), 0);
}

}  // namespace
}  // namespace varnex::projects::read_changes
