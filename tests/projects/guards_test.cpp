// The guards of a project folder against real files, links and FIFOs.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "projects/project_lookup.hpp"
#include "util/display_path.hpp"
#include "projects_fixture.hpp"
#include "support/unprivileged.hpp"
#include "support/fifo.hpp"

namespace varnex::projects {
namespace {

using testing_support::TempDir;
using testing_support::write_text;

TEST(DisplayPath, RootName) {
  EXPECT_EQ(root_name("/"), "project");
  EXPECT_EQ(root_name("/home/c/My Project"), "My Project");
  EXPECT_EQ(root_name(std::string("/x/a\xff")), "a\xEF\xBF\xBD");
  EXPECT_EQ(display_path(std::string("/x/\xc3(")), "/x/\xEF\xBF\xBD(");
  EXPECT_EQ(display_path("/x/y"), "/x/y");
}

class Guards : public ::testing::Test {
 protected:
  Guards() {
    std::filesystem::create_directories(temp / "p" / "inner");
    std::filesystem::create_directories(temp / "outside");
    folder = *ensure_real_folder(temp / "p");
  }
  std::expected<std::string, ReadRefusal> read(std::string_view rel) { return read_project_file(folder, rel); }

  TempDir temp;
  std::filesystem::path folder;
};

ReadRefusal failed(std::string text) { return {RefusalKind::Failed, std::move(text)}; }

TEST_F(Guards, SizesAtAndPastTheLimit) {
  write_text(folder / "exact.bin", std::string(kProjectFileMaxBytes, 'x'));
  write_text(folder / "over.bin", std::string(kProjectFileMaxBytes + 1, 'x'));
  write_text(folder / "empty", "");
  EXPECT_EQ(read("exact.bin").value().size(), kProjectFileMaxBytes);
  EXPECT_EQ(read("over.bin").error(), failed("larger than 1 MB"));
  EXPECT_EQ(read("empty").value(), "");
}

TEST_F(Guards, RefusalsByKind) {
  write_text(folder / "inner" / "a.txt", "inner");
  write_text(temp / "outside" / "secret.txt", "secret");
  std::filesystem::create_symlink(folder / "inner" / "a.txt", folder / "file-link");
  std::filesystem::create_directory_symlink(temp / "outside", folder / "out");
  std::filesystem::create_directory_symlink(folder / "inner", folder / "in");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

  EXPECT_EQ(read("in/a.txt").value(), "inner");  // a folder link inside is followed
  EXPECT_EQ(read("file-link").error().kind, RefusalKind::LinkNotFollowed);
  EXPECT_EQ(read("out/secret.txt").error().kind, RefusalKind::OutsideFolder);
  EXPECT_EQ(read("inner").error(), failed("not a regular file"));
  EXPECT_EQ(read("missing").error(), failed("No such file or directory (os error 2)"));
  EXPECT_EQ(read("../outside/secret.txt").error(), failed("not a safe relative path"));
  EXPECT_EQ(read("/etc/passwd").error(), failed("not a safe relative path"));

  // A FIFO nobody writes to answers at once instead of hanging the reader.
  const auto fifo = testing_support::within_deadline(folder / "fifo", [&] { return read("fifo"); });
  EXPECT_TRUE(fifo.in_time) << "the reader blocked on the FIFO";
  EXPECT_EQ(fifo.value.error(), failed("not a regular file"));

  EXPECT_EQ(describe_path_refusal({RefusalKind::LinkNotFollowed, {}}), "link not followed");
  EXPECT_EQ(describe_path_refusal({RefusalKind::OutsideFolder, {}}), "resolves outside the folder");
}

TEST_F(Guards, AFileWhoseContentDiffersFromItsSizeIsRefused) {
  // Files of /proc report size 0 and then give their content: the read does
  // not match the size it checked.
  auto proc = ensure_real_folder("/proc/" + std::to_string(::getpid()));
  ASSERT_TRUE(proc);
  EXPECT_EQ(read_project_file(*proc, "status").error(), failed("changed while reading"));
}

TEST_F(Guards, AFolderSwappedForALinkMidReadNeverLeadsOut) {
  // A thread keeps swapping "inner" between a real folder and a link to the
  // outside; what is read is either the inside file or a refusal.
  write_text(temp / "outside" / "a.txt", "secret");
  write_text(temp / "p" / "real" / "a.txt", "inside");
  std::atomic<bool> stop = false;
  std::filesystem::remove_all(folder / "inner");
  std::thread swapper([&] {
    const auto inner = folder / "inner";
    const auto link = folder / "inner-link";
    const auto real = folder / "real";
    std::filesystem::create_directory_symlink(temp / "outside", link);
    std::filesystem::create_directory_symlink(real, inner);
    while (!stop) {
      // Alternates "inner" between a link inside and a link outside.
      ::rename(link.c_str(), (folder / "tmp").c_str());
      ::rename(inner.c_str(), link.c_str());
      ::rename((folder / "tmp").c_str(), inner.c_str());
    }
  });
  int outside = 0;
  for (int i = 0; i < 20000; ++i) {
    auto got = read("inner/a.txt");
    if (got && *got == "secret") ++outside;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside, 0);
}

// The hostile neighbour's swap: a real folder on the way exchanged, in one
// step, with a link to an outside folder while files are read. Whatever
// moment the exchange hits, the read gives the inside file or a refusal.
TEST_F(Guards, AFolderExchangedWithALinkNeverLeadsOut) {
  write_text(temp / "outside" / "a.txt", "secret");
  write_text(folder / "sub" / "a.txt", "inside");
  std::filesystem::create_directory_symlink(temp / "outside", folder / "swap");
  const auto sub = folder / "sub";
  const auto swap = folder / "swap";
  std::atomic<bool> stop = false;
  std::atomic<int> swaps = 0;
  std::thread swapper([&] {
    while (!stop) {
      ASSERT_EQ(::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE), 0);
      ++swaps;
    }
  });
  int outside = 0;
  int inside = 0;
  for (int i = 0; i < 20000; ++i) {
    auto got = read("sub/a.txt");
    if (got && *got == "secret") ++outside;
    if (got && *got == "inside") ++inside;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside, 0) << inside << " inside reads, " << swaps << " swaps";
}

// What an ordinary user may and may not read, as by a whole path: a folder
// that may be searched but not listed still gives its files; a folder or a
// file the user may not enter or read is the system's refusal.
TEST_F(Guards, PermissionsAsAnOrdinaryUserSeesThem) {
  write_text(folder / "searchable" / "a.txt", "searched");
  write_text(folder / "locked" / "a.txt", "locked");
  write_text(folder / "secret.txt", "secret");
  const auto perms = [](const std::filesystem::path& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); };
  perms(temp.path(), 0711);
  perms(folder, 0755);
  perms(folder / "searchable" / "a.txt", 0644);
  perms(folder / "searchable", 0311);
  perms(folder / "locked", 0);
  perms(folder / "secret.txt", 0);
  const auto answer = [&](std::string_view rel) {
    return testing_support::run_unprivileged([&] {
      auto got = read(rel);
      return got ? "bytes " + *got : "refused " + describe_path_refusal(got.error());
    });
  };
  EXPECT_EQ(answer("searchable/a.txt"), "bytes searched");
  EXPECT_EQ(answer("locked/a.txt"), "refused locked could not be read: Permission denied (os error 13)");
  EXPECT_EQ(answer("secret.txt"), "refused Permission denied (os error 13)");
  perms(folder / "searchable", 0755);
  perms(folder / "locked", 0755);
}

TEST(EnsureRealFolder, RefusalTexts) {
  TempDir temp;
  std::filesystem::create_directories(temp / "real");
  write_text(temp / "file", "x");
  std::filesystem::create_directory_symlink(temp / "real", temp / "link");
  const auto t = temp.path().string();
  EXPECT_EQ(ensure_real_folder(temp / "real").value(), std::filesystem::canonical(temp / "real"));
  EXPECT_EQ(ensure_real_folder(temp / "nope").error(), t + "/nope does not exist.");
  EXPECT_EQ(ensure_real_folder(temp / "file").error(), t + "/file is not a folder.");
  for (const std::string& spelled : {t + "/link", t + "/link/", t + "/link/.", t + "/link//./", t + "/link/./."}) {
    SCOPED_TRACE(spelled);
    EXPECT_EQ(ensure_real_folder(spelled).error(),
              "The folder is a symbolic link or junction. Choose the real folder instead.");
  }
  EXPECT_EQ(ensure_real_folder(t + "/real/./").value(), std::filesystem::canonical(temp / "real"));
}

// The folder a connection or a report's copy takes, with a link at it, a
// FIFO in its place, or the folder swapped for a link to an outside folder
// between the look and the resolution: never the outside folder.
TEST(EnsureRealFolder, NeverResolvesToWhatALinkLeadsTo) {
  namespace fs = std::filesystem;
  TempDir temp;
  const std::string link_text = "The folder is a symbolic link or junction. Choose the real folder instead.";
  struct Case {
    std::string name;
    std::function<void(const fs::path& chosen, const fs::path& outside)> plant;
    bool swap = false;  // the chosen folder swapped for a link to the outside folder at the step
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a link at the chosen folder's place",
       [](const fs::path& chosen, const fs::path& outside) { fs::create_directory_symlink(outside, chosen); }, false,
       link_text},
      {"a FIFO at the chosen folder's place",
       [](const fs::path& chosen, const fs::path&) { ASSERT_EQ(::mkfifo(chosen.c_str(), 0600), 0); }, false,
       "{chosen} is not a folder."},
      {"the folder swapped for a link once it was found to be one",
       [](const fs::path& chosen, const fs::path&) { fs::create_directories(chosen); }, true, link_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = temp / std::to_string(&c - cases.data());
    const fs::path chosen = base / "project";
    const fs::path outside = base / "outside";
    write_text(outside / "key.txt", "outside secret");
    c.plant(chosen, outside);
    const auto swap = [&] {
      fs::rename(chosen, base / "moved-aside");
      fs::create_directory_symlink(outside, chosen);
    };
    auto got = ensure_real_folder(chosen, c.swap ? std::function<void()>(swap) : std::function<void()>());
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error(), fmt::format(fmt::runtime(c.expected), fmt::arg("chosen", chosen.string())));
  }
}

}  // namespace
}  // namespace varnex::projects
