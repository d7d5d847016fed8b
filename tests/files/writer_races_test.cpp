// The writers against what a race or a stopped peer leaves at their names:
// a link swapped in for the file just written, links renamed over a
// temporary again and again, a folder at the lock's name, another process
// holding the lock, six writers of one target, a writer killed mid-save.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/link_racer.hpp"
#include "support/planted_link.hpp"
#include "support/temp_dir.hpp"
#include "files/atomic_file.hpp"
#include "files/file_read.hpp"
#include "files/fresh_file.hpp"
#include "files/stale_temp_file.hpp"
#include "files/temp_name.hpp"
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
         const std::string temp = std::string(".") + store + ".save";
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
        const WrittenFileHook hook = [&](int dir_fd, const char* name) { swap_for_link(dir_fd, name, outside, kind); };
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

// Every state file the writer keeps, by its folder and name (the JSON
// records and the hand-in's archive, whose temporaries are named apart).
struct StateFile {
  const char* folder;
  const char* name;
  const char* old;
};
const StateFile kStateFiles[] = {
    {"data/projects", "links.json", "{\"links\": [{\"id\": \"acknowledged\"}]}"},
    {"work/.varnex", "sync-journal.json", "{\"dirty_paths\": [\"src/main.py\"]}"},
    {"work/.varnex", "revs.json", "{\"src/main.py\": 3}"},
    {"work/.varnex", "session.json", "{\"status\": \"active\"}"},
    {"work/.varnex", "receipt.json", "{\"receipt\": 1}"},
    {"data/eng", "0f8fad5b.drafts.json", "{\"fields\": {}}"},
    {"data/eng/submission", "intent.json", "{\"archiveBytes\": 3}"},
    {"data/eng/submission", "archive.zip", "PK old"},
    {"data/reports", "report_folders.json", "{\"folders\": []}"},
};

// Links renamed over the writer's temporary again and again by another
// thread, from the moment it is filled: before the rename (every even round
// waits for one to land first) and through the check and the putting back
// after it. Every save, answered either way, leaves the store's name a file
// of the client's own holding the old store or the new one, for each store,
// each form of the writer and each kind of link; and a failed one the old.
TEST(WriterRaces, LinksRenamedOverTheTemporaryInALoopNeverBecomeTheStore) {
  constexpr int kRounds = 12;
  for (const StateFile& store : kStateFiles) {
    for (const Writer& writer : atomic_writers()) {
      for (const PlantedLink kind : testing_support::kPlantedLinks) {
        SCOPED_TRACE(std::string(store.folder) + "/" + store.name + ", " + writer.name + ", " +
                     testing_support::planted_link_name(kind));
        TempDir dir;
        const fs::path outside = dir / "outside/victim";
        testing_support::put(outside, kOutsideContent);
        ::chmod(outside.c_str(), 0640);
        const fs::path folder = dir / store.folder;
        fs::create_directories(folder);
        const fs::path target = folder / store.name;
        testing_support::put(target, store.old);
        testing_support::LinkRacer racer(outside, kind);
        std::string kept = store.old;
        for (int round = 0; round < kRounds; ++round) {
          SCOPED_TRACE("round " + std::to_string(round));
          const std::string fresh = "{\"round\": " + std::to_string(round) + "}";
          const WrittenFileHook aim = [&](int dir_fd, const char* name) { racer.aim(dir_fd, name, round % 2 == 0); };
          const std::string failure = writer.write(folder, store.name, fresh, &aim);
          racer.hold_still();
          struct stat own {}, other {};
          ASSERT_EQ(::lstat(target.c_str(), &own), 0) << "the store is gone";
          ASSERT_EQ(::stat(outside.c_str(), &other), 0);
          ASSERT_TRUE(S_ISREG(own.st_mode)) << "the store is no regular file";
          ASSERT_FALSE(own.st_dev == other.st_dev && own.st_ino == other.st_ino) << "the store is the outside file";
          EXPECT_EQ(slurp(outside), kOutsideContent);
          EXPECT_EQ(other.st_mode & 07777, 0640u);
          const std::string now = slurp(target);
          if (failure.empty()) {
            EXPECT_EQ(now, fresh) << "answered as saved";
            kept = fresh;
          } else {
            EXPECT_NE(failure.find(std::string(store.name) + " was not saved"), std::string::npos) << failure;
            EXPECT_EQ(now, kept) << failure;
          }
          if (round % 2 == 0) {
            EXPECT_NE(failure, "") << "a link took the temporary's place and the save went on";
          }
        }
      }
    }
  }
}

// A folder at the name of the writers' lock: an empty one is the client's
// own name and is cleared; one holding anything is named and left as it is.
TEST(WriterRaces, AFolderAtTheLocksName) {
  for (const Writer& writer : atomic_writers()) {
    if (std::string(writer.name) == "write_file_atomic_at") continue;  // takes no lock
    SCOPED_TRACE(writer.name);
    TempDir dir;
    fs::create_directory(dir / "revs.json.lock");
    EXPECT_EQ(writer.write(dir.path(), "revs.json", "{\"a\": 1}", nullptr), "");
    EXPECT_EQ(slurp(dir / "revs.json"), "{\"a\": 1}");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "revs.json.lock")));

    testing_support::put(dir / "revs.json.lock/kept", "the candidate's");
    const std::string failure = writer.write(dir.path(), "revs.json", "{\"a\": 2}", nullptr);
    EXPECT_NE(failure.find("revs.json.lock is a folder"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("os error 21"), std::string::npos) << failure;
    EXPECT_EQ(slurp(dir / "revs.json.lock/kept"), "the candidate's");
    EXPECT_EQ(slurp(dir / "revs.json"), "{\"a\": 1}");
  }
}

// A folder at the temporary's name of the editor's form, which its caller
// names: cleared when empty, named when not.
TEST(WriterRaces, AFolderAtTheNamedTemporary) {
  TempDir dir;
  const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  fs::create_directory(dir / ".a.txt.save");
  ASSERT_TRUE(write_file_atomic_at(folder.get(), "a.txt", ".a.txt.save", "one"));
  EXPECT_EQ(slurp(dir / "a.txt"), "one");
  testing_support::put(dir / ".a.txt.save/kept", "the candidate's");
  const auto refused = write_file_atomic_at(folder.get(), "a.txt", ".a.txt.save", "two");
  ASSERT_FALSE(refused);
  EXPECT_NE(error_message(refused.error()).find(".a.txt.save is a folder"), std::string::npos);
  EXPECT_EQ(slurp(dir / "a.txt"), "one");
}

// Six writers of one target, as threads and as processes, each saving its
// own record again and again: every save succeeds, the target is always one
// writer's whole record, and no temporary or lock is left.
TEST(WriterRaces, SixWritersOfOneTargetLoseNoSave) {
  constexpr int kWriters = 6;
  constexpr int kSaves = 25;
  const auto record = [](int writer, int save) {
    return std::string(32 * 1024, static_cast<char>('a' + writer)) + std::to_string(save);
  };
  const auto whole = [&](const std::string& seen) {
    for (int w = 0; w < kWriters; ++w) {
      for (int i = 0; i < kSaves; ++i) {
        if (seen == record(w, i)) return true;
      }
    }
    return false;
  };
  for (const bool processes : {false, true}) {
    SCOPED_TRACE(processes ? "processes" : "threads");
    TempDir dir;
    const fs::path target = dir / "projects/links.json";
    // Each writer saves and reads back; a process answers 0 when all held.
    const auto write_all = [&](int w) {
      int lost = 0;
      for (int i = 0; i < kSaves; ++i) {
        if (!write_file_atomic(target, record(w, i))) ++lost;
        auto seen = read_capped_file(target, 1 << 20);
        if (!seen || !whole(*seen)) ++lost;
      }
      return lost;
    };
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    int lost = 0;
    if (processes) {
      std::vector<pid_t> children;
      for (int w = 0; w < kWriters; ++w) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          ::close(start[1]);
          char go = 0;
          (void)!::read(start[0], &go, 1);  // until every writer is there
          ::_exit(write_all(w) == 0 ? 0 : 1);
        }
        children.push_back(child);
      }
      ::close(start[0]);
      ::close(start[1]);
      for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++lost;
      }
    } else {
      std::atomic<int> failed = 0;
      std::vector<std::thread> writers;
      for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
          char go = 0;
          (void)!::read(start[0], &go, 1);
          failed += write_all(w);
        });
      }
      for (int w = 0; w < kWriters; ++w) (void)!::write(start[1], "x", 1);
      for (auto& t : writers) t.join();
      ::close(start[0]);
      ::close(start[1]);
      lost = failed.load();
    }
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(whole(slurp(target)));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"links.json"});
  }
}

// A writer killed between its temporary's creation and its rename leaves
// that temporary (and its lock's file): the start-up sweep of a folder
// removes it, and so does the next writer of the target.
TEST(WriterRaces, AWriterKilledMidSaveLeavesATemporaryThatIsSwept) {
  for (const bool by_start_up : {true, false}) {
    SCOPED_TRACE(by_start_up ? "the start-up sweep" : "the next writer");
    TempDir dir;
    const fs::path state = dir / ".varnex";
    fs::create_directories(state);
    testing_support::put(state / "sync-journal.json", "{\"dirty_paths\": []}");
    int filled[2];
    ASSERT_EQ(::pipe(filled), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(filled[0]);
      const WrittenFileHook stop = [&](int, const char*) {
        (void)!::write(filled[1], "x", 1);
        for (;;) ::pause();
      };
      (void)write_file_atomic(state / "sync-journal.json", std::string(64 * 1024, 'j'), {.written_step = &stop});
      ::_exit(1);
    }
    ::close(filled[1]);
    char byte = 0;
    ASSERT_EQ(::read(filled[0], &byte, 1), 1);
    ::close(filled[0]);
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    std::vector<std::string> temps;
    for (const auto& entry : fs::directory_iterator(state)) {
      const std::string name = entry.path().filename().string();
      if (is_temp_name_of(name, "sync-journal.json")) temps.push_back(name);
    }
    ASSERT_EQ(temps.size(), 1u) << "the killed write left no temporary";
    EXPECT_EQ(fs::file_size(state / temps[0]), 64u * 1024);
    if (by_start_up) {
      const UniqueFd folder(::open(state.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      remove_stale_temp_files_in(folder.get());
      EXPECT_FALSE(fs::exists(fs::symlink_status(state / temps[0])));
    }
    ASSERT_TRUE(write_file_atomic(state / "sync-journal.json", "{\"dirty_paths\": [\"a\"]}"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(state)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"sync-journal.json"});
    EXPECT_EQ(slurp(state / "sync-journal.json"), "{\"dirty_paths\": [\"a\"]}");
  }
}

// A writer stopped mid-save holds the target's lock: the next one waits no
// longer than its bound and says which lock it waited for.
TEST(WriterRaces, ALockHeldByAStoppedWriterIsWaitedForOnlySoLong) {
  TempDir dir;
  const fs::path lock_file = dir / "revs.json.lock";
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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

  int waits = 0;
  const Result<void> waited = write_file_atomic(
      dir / "revs.json", "{}", {.lock_wait = std::chrono::milliseconds(20), .on_lock_wait = [&] { ++waits; }});
  ::close(release[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);

  ASSERT_FALSE(waited);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(waited.error().kind(), ErrorKind::Io);
  EXPECT_EQ(error_message(waited.error()),
            "io error: another save holds revs.json.lock and has not finished within 20 ms; nothing was saved, try "
            "again");
  EXPECT_FALSE(fs::exists(dir / "revs.json"));
  // Once the holder is gone its lock's file serves the next writer, who
  // removes it.
  ASSERT_TRUE(write_file_atomic(dir / "revs.json", "{}"));
  EXPECT_EQ(slurp(dir / "revs.json"), "{}");
  EXPECT_FALSE(fs::exists(lock_file));
}

// A state file's reader given a link in its place refuses it, unread, with
// a text that says so; the outside file stays as it was.
TEST(WriterRaces, AReaderGivenALinkRefusesIt) {
  TempDir dir;
  const testing_support::OutsideFile outside(dir / "outside/victim", PlantedLink::Symbolic, dir / "links.json");
  const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto read = read_capped_file_at(folder.get(), "links.json", kStateFileMaxBytes, FinalLink::Refuse);
  ASSERT_FALSE(read);
  EXPECT_EQ(error_message(read.error()),
            "io error: links.json is a symbolic link, not a file of the client's; it is not followed");
  // Followed, it would have been read as the store.
  EXPECT_TRUE(read_capped_file_at(folder.get(), "links.json", kStateFileMaxBytes));
}

}  // namespace
}  // namespace varnex
