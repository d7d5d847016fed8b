// The writers against what a race or a stopped peer leaves at their names:
// a link swapped in for the file just written, a folder at a temporary's
// name, another process holding a temporary's lock.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/planted_link.hpp"
#include "support/temp_dir.hpp"
#include "files/atomic_file.hpp"
#include "files/fresh_file.hpp"
#include "files/unique_fd.hpp"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using testing_support::PlantedLink;
using testing_support::slurp;
using testing_support::TempDir;

constexpr const char* kOutsideContent = "outside, not the client's";

// Puts a link to `outside` in place of the entry `name` of `dir_fd`.
void swap_for_link(int dir_fd, const char* name, const fs::path& outside, PlantedLink kind) {
  ASSERT_EQ(::unlinkat(dir_fd, name, 0), 0) << name;
  if (kind == PlantedLink::Hard) {
    ASSERT_EQ(::linkat(AT_FDCWD, outside.c_str(), dir_fd, name, 0), 0) << name;
  } else {
    ASSERT_EQ(::symlinkat(outside.c_str(), dir_fd, name), 0) << name;
  }
}

struct Writer {
  const char* name;
  // Writes `bytes` as `store` in `dir`, calling `step` (maybe none) before
  // the rename; the error text, or "" on success.
  std::function<std::string(const fs::path& dir, const char* store, const std::string& bytes,
                            const WrittenFileHook* step)>
      write;
};

std::string text_of(const Result<void>& r) { return r ? std::string() : error_message(r.error()); }

const std::vector<Writer>& atomic_writers() {
  static const std::vector<Writer> writers = {
      {"write_file_atomic",
       [](const fs::path& dir, const char* store, const std::string& bytes, const WrittenFileHook* step) {
         return text_of(write_file_atomic(dir / store, bytes, {.written_step = step}));
       }},
      {"write_file_atomic_in",
       [](const fs::path& dir, const char* store, const std::string& bytes, const WrittenFileHook* step) {
         const UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         return text_of(write_file_atomic_in(folder.get(), store, bytes, {.written_step = step}));
       }},
      {"write_file_atomic_at",
       [](const fs::path& dir, const char* store, const std::string& bytes, const WrittenFileHook* step) {
         const UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         const std::string temp = atomic_temp_path(store).native();
         return text_of(write_file_atomic_at(folder.get(), store, temp.c_str(), bytes, 0666, step));
       }},
  };
  return writers;
}

// A link put over the temporary after its create is what the rename moves:
// the save must then be refused, not answered as saved, and the store keep
// what it held (none: no store left, no link in its place), for each store
// and each form of the writer.
TEST(WriterRaces, ALinkSwappedInBeforeTheRenameFailsTheSaveAndKeepsTheStore) {
  struct Store {
    const char* folder;
    const char* name;
    std::optional<std::string> old;
  };
  const std::vector<Store> stores = {
      {"projects", "links.json", "{\"links\": [{\"id\": \"kept\"}]}"},
      {"projects", "links.json", std::nullopt},
      {".varnex", "sync-journal.json", "{\"dirty_paths\": [\"src/main.py\"]}"},
      {".varnex", "revs.json", "{\"src/main.py\": 3}"},
  };
  for (const Store& store : stores) {
    for (const Writer& writer : atomic_writers()) {
      for (const PlantedLink kind : testing_support::kPlantedLinks) {
        SCOPED_TRACE(std::string(store.name) + (store.old ? "" : " (new)") + ", " + writer.name + ", " +
                     testing_support::planted_link_name(kind));
        TempDir dir;
        const fs::path outside = dir / "outside/victim";
        testing_support::put(outside, kOutsideContent);
        ::chmod(outside.c_str(), 0640);
        const fs::path folder = dir / store.folder;
        fs::create_directories(folder);
        if (store.old) testing_support::put(folder / store.name, *store.old);
        const std::string temp = atomic_temp_path(store.name).native();
        const WrittenFileHook hook = [&](int dir_fd, const char* name) {
          if (name == temp) swap_for_link(dir_fd, name, outside, kind);
        };
        const std::string failure = writer.write(folder, store.name, "{\"planted\": true}", &hook);
        EXPECT_NE(failure, "") << "answered as saved";
        EXPECT_NE(failure.find(std::string(store.name) + " was not saved"), std::string::npos) << failure;
        EXPECT_EQ(slurp(outside), kOutsideContent);
        struct stat st {};
        ASSERT_EQ(::lstat(outside.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_nlink, 1u) << "a name in the client's folder is still tied to the outside file";
        struct stat kept {};
        if (!store.old) {
          EXPECT_NE(::lstat((folder / store.name).c_str(), &kept), 0) << "something took the new store's name";
          continue;
        }
        ASSERT_EQ(::lstat((folder / store.name).c_str(), &kept), 0);
        EXPECT_TRUE(S_ISREG(kept.st_mode)) << "the store is no regular file";
        EXPECT_NE(kept.st_ino, st.st_ino) << "the store is the outside file";
        EXPECT_EQ(slurp(folder / store.name), *store.old);
      }
    }
  }
}

// The fresh-file writer checks after its close that the name still holds
// its file, and makes it again when not; one that is swapped every time
// fails.
TEST(WriterRaces, AFreshFileSwappedAfterItsWriteIsMadeAgainOrFails) {
  for (const PlantedLink kind : testing_support::kPlantedLinks) {
    for (const bool every_time : {false, true}) {
      SCOPED_TRACE(std::string(testing_support::planted_link_name(kind)) + (every_time ? ", every time" : ", once"));
      TempDir dir;
      const fs::path outside = dir / "outside/victim";
      testing_support::put(outside, kOutsideContent);
      int swaps = 0;
      const WrittenFileHook hook = [&](int dir_fd, const char* name) {
        if (every_time || swaps == 0) swap_for_link(dir_fd, name, outside, kind);
        ++swaps;
      };
      const auto written = write_fresh_file(dir / "lock", "4242", {.written_step = &hook});
      EXPECT_EQ(slurp(outside), kOutsideContent);
      if (every_time) {
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), EEXIST);
        continue;
      }
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(swaps, 2);
      struct stat own {}, other {};
      ASSERT_EQ(::lstat((dir / "lock").c_str(), &own), 0);
      ASSERT_EQ(::lstat(outside.c_str(), &other), 0);
      EXPECT_TRUE(S_ISREG(own.st_mode));
      EXPECT_NE(own.st_ino, other.st_ino);
      EXPECT_EQ(other.st_nlink, 1u);
      EXPECT_EQ(slurp(dir / "lock"), "4242");
    }
  }
}

// A folder at a temporary's name: an empty one is the client's own name and
// is cleared; one holding anything is named and left as it is.
TEST(WriterRaces, AFolderAtTheTemporarysName) {
  for (const Writer& writer : atomic_writers()) {
    SCOPED_TRACE(writer.name);
    TempDir dir;
    fs::create_directory(dir / "revs.json.tmp");
    EXPECT_EQ(writer.write(dir.path(), "revs.json", "{\"a\": 1}", nullptr), "");
    EXPECT_EQ(slurp(dir / "revs.json"), "{\"a\": 1}");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "revs.json.tmp")));

    testing_support::put(dir / "revs.json.tmp/kept", "the candidate's");
    const std::string failure = writer.write(dir.path(), "revs.json", "{\"a\": 2}", nullptr);
    EXPECT_NE(failure.find("revs.json.tmp is a folder"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("os error 21"), std::string::npos) << failure;
    EXPECT_EQ(slurp(dir / "revs.json.tmp/kept"), "the candidate's");
    EXPECT_EQ(slurp(dir / "revs.json"), "{\"a\": 1}");
  }
}

// A writer stopped mid-save holds its temporary's lock: the next one waits
// no longer than its bound and says which file it waited for.
TEST(WriterRaces, ALockHeldByAStoppedWriterIsWaitedForOnlySoLong) {
  TempDir dir;
  const fs::path temp = dir / "revs.json.tmp";
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    const char byte = held ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    char done = 0;
    (void)!::read(release[0], &done, 1);  // until the parent closes its end
    ::_exit(held ? 0 : 1);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');

  const Result<void> waited =
      write_file_atomic(dir / "revs.json", "{}", {.lock_wait = std::chrono::milliseconds(20)});
  ::close(release[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);

  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind(), ErrorKind::Io);
  EXPECT_NE(error_message(waited.error()).find("another save holds revs.json.tmp"), std::string::npos)
      << error_message(waited.error());
  EXPECT_FALSE(fs::exists(dir / "revs.json"));
  // Once the holder is gone its leftover is cleared like any other.
  ASSERT_TRUE(write_file_atomic(dir / "revs.json", "{}"));
  EXPECT_EQ(slurp(dir / "revs.json"), "{}");
}

}  // namespace
}  // namespace varnex
