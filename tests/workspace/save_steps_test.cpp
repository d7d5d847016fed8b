// A save answers an error only with the file, its revision and its dirty
// mark as they were, and success only with all of them changed: a failure
// at any step of the save (a full disk, a link planted over its temporary)
// takes the earlier steps back.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../session/fixture.hpp"
#include "events/event_log.hpp"
#include "support/hang.hpp"
#include "support/link_racer.hpp"
#include "support/planted_link.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::workspace {
namespace {

namespace fs = std::filesystem;
using testing_support::PlantedLink;
using testing_support::put;
using testing_support::SessionFixture;
using testing_support::slurp;

constexpr SaveStep kSteps[] = {SaveStep::write_temp,   SaveStep::flush_temp, SaveStep::mark_dirty,
                               SaveStep::rename,       SaveStep::flush_folder, SaveStep::record_revision,
                               SaveStep::log_event};

const char* step_name(SaveStep step) {
  switch (step) {
    case SaveStep::write_temp: return "write_temp";
    case SaveStep::flush_temp: return "flush_temp";
    case SaveStep::mark_dirty: return "mark_dirty";
    case SaveStep::rename: return "rename";
    case SaveStep::flush_folder: return "flush_folder";
    case SaveStep::record_revision: return "record_revision";
    case SaveStep::log_event: return "log_event";
  }
  return "?";
}

// Everything in `.varnex` but the state files a save keeps.
std::vector<std::string> strays(const fs::path& state) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(state)) {
    const std::string name = entry.path().filename().string();
    if (name != "revs.json" && name != "sync-journal.json" && name != "events.jsonl") out.push_back(name);
  }
  return out;
}

std::size_t event_count(SessionFixture& fx) {
  std::size_t count = 0;
  (void)events::for_each_event(fx.core.state, fx.core.seq, [&](Event&&) -> Result<void> {
    ++count;
    return {};
  });
  return count;
}

// A workspace where `path` holds `old` at `rev` (none: no file), with a
// clean journal and the phase synced: what a failed save must leave.
struct SavedBefore : SessionFixture {
  std::string path;
  std::optional<std::string> old;
  std::uint64_t rev = 0;
  std::size_t events = 0;

  SavedBefore(std::string p, std::optional<std::string> content) : path(std::move(p)), old(std::move(content)) {
    activate();
    if (old) {
      auto saved = write_file(core, WriteRequest{path, *old, 0});
      if (saved) rev = saved->rev;
    }
    (void)core.sync.save(sync::Journal{});
    core.sync.set_phase(SyncPhase::synced);
    events = event_count(*this);
  }

  fs::path file() const { return workspace() / path; }
  std::optional<std::uint64_t> stored_rev() const {
    auto revs = session::parse_revisions_file(slurp(workspace() / ".varnex" / "revs.json"));
    if (!revs || !revs->contains(path)) return std::nullopt;
    return revs->at(path);
  }

  // The answer was an error: everything as it was.
  void expect_untouched() {
    if (old) {
      EXPECT_FALSE(fs::is_symlink(file()));
      const std::string now = slurp(file());
      EXPECT_TRUE(now == *old) << "the file holds " << now.size() << " bytes, not the old " << old->size();
      EXPECT_EQ(fs::hard_link_count(file()), 1u);
      EXPECT_EQ(core.state.get_file_revision(path).value_or(0), rev);
      EXPECT_EQ(stored_rev(), rev);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(file())));
      EXPECT_FALSE(core.state.get_file_revision(path));
      EXPECT_EQ(stored_rev(), std::nullopt);
    }
    EXPECT_TRUE(core.sync.load().dirty_paths.empty());
    EXPECT_EQ(core.sync.phase(), SyncPhase::synced);
    EXPECT_EQ(event_count(*this), events);
    EXPECT_EQ(strays(workspace() / ".varnex"), std::vector<std::string>{});
  }
  // The answer was success with `rev`: the content, the revision recorded
  // in memory and in revs.json, the path dirty.
  void expect_saved(const std::string& content, std::uint64_t saved_rev) {
    const std::string now = slurp(file());
    EXPECT_TRUE(now == content) << "the file holds " << now.size() << " bytes, not the saved " << content.size();
    EXPECT_EQ(core.state.get_file_revision(path).value_or(0), saved_rev);
    EXPECT_EQ(stored_rev(), saved_rev);
    EXPECT_EQ(core.sync.load().dirty_paths, std::vector<std::string>{path});
    EXPECT_EQ(core.sync.phase(), SyncPhase::saved_local);
    EXPECT_EQ(strays(workspace() / ".varnex"), std::vector<std::string>{});
  }
  // Error ⇔ untouched, success ⇔ saved; then the page's retry from the
  // revision it holds goes through.
  void expect_consistent(const Result<WorkspaceFileContent>& answer, const std::string& content) {
    if (answer) {
      expect_saved(content, rev + 1);
      return;
    }
    expect_untouched();
    auto retry = write_file(core, WriteRequest{path, content, rev});
    ASSERT_TRUE(retry) << error_message(retry.error());
    expect_saved(content, rev + 1);
  }
};

// A full disk cannot be made here: the seam fails each write step in turn.
TEST(SaveSteps, AFailureAtAnyStepLeavesTheFileAndItsRevisionAsTheyWere) {
  for (bool existing : {true, false}) {
    for (SaveStep failing : kSteps) {
      SCOPED_TRACE(std::string(existing ? "over a file, " : "a new file, ") + "failing at " + step_name(failing));
      SavedBefore fx("src/page.txt", existing ? std::optional<std::string>("old text") : std::nullopt);
      const SaveHook full_disk = [&](const SaveSite& site) -> Result<void> {
        if (site.step == failing) return fail(io_error_from_errno(ENOSPC));
        return {};
      };
      auto answer = write_file(fx.core, WriteRequest{fx.path, std::string(8192, 'n'), fx.rev}, full_disk);
      ASSERT_FALSE(answer);
      EXPECT_EQ(error_message(answer.error()), "io error: No space left on device (os error 28)");
      fx.expect_consistent(answer, std::string(8192, 'n'));
    }
  }
}

// The revision store itself failing after its writer made its temporary:
// a file size limit below the map's size stops that write for real.
TEST(SaveSteps, ARevisionStoreThatCannotBeWrittenUndoesTheSave) {
  SavedBefore fx("a.txt", "old");
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(fx.core.state.set_file_revision("notes/" + std::string(60, 'n') + std::to_string(i), 1));
  ASSERT_GT(fs::file_size(fx.workspace() / ".varnex" / "revs.json"), 2048u);
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &before);
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 2048;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto answer = write_file(fx.core, WriteRequest{"a.txt", "new", fx.rev});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &before, nullptr);
  ASSERT_FALSE(answer);
  EXPECT_EQ(error_message(answer.error()), "io error: File too large (os error 27)");
  fx.expect_consistent(answer, "new");
}

// A folder at the name of the revision store's lock: whether its writer
// clears it or fails on it, the answer tells what happened to the file.
TEST(SaveSteps, AFolderAtTheRevisionStoresLockNeverMakesASavedFileAnError) {
  SavedBefore fx("a.txt", "old");
  fs::create_directories(fx.workspace() / ".varnex" / "revs.json.lock" / "inside");
  auto answer = write_file(fx.core, WriteRequest{"a.txt", "new", fx.rev});
  if (answer) {
    fx.expect_saved("new", fx.rev + 1);
    return;
  }
  EXPECT_EQ(answer.error().kind(), ErrorKind::Io);
  // The planted folder is no leftover of a save: it may stay.
  fs::remove_all(fx.workspace() / ".varnex" / "revs.json.lock");
  fx.expect_untouched();
}

// A link put over the writer's fresh temporary between its create and its
// rename would become the workspace's file: the save fails instead, the
// outside file is untouched and no link is left in the workspace.
TEST(SaveSteps, ALinkSwappedInForTheTemporaryIsNeverSaved) {
  enum class Link { symbolic, hard };
  for (Link link : {Link::symbolic, Link::hard}) {
    for (bool existing : {true, false}) {
      SCOPED_TRACE(std::string(link == Link::symbolic ? "symbolic" : "hard") + (existing ? ", over a file" : ", a new file"));
      SavedBefore fx("src/main.py", existing ? std::optional<std::string>("print(1)\n") : std::nullopt);
      const fs::path outside = fx.dir.path() / "outside.txt";
      put(outside, "theirs");
      const SaveHook swap = [&](const SaveSite& site) -> Result<void> {
        if (site.step != SaveStep::rename) return {};
        EXPECT_EQ(::unlinkat(site.temp_folder_fd, site.temp_name.c_str(), 0), 0);
        const int made = link == Link::symbolic
                             ? ::symlinkat(outside.c_str(), site.temp_folder_fd, site.temp_name.c_str())
                             : ::linkat(AT_FDCWD, outside.c_str(), site.temp_folder_fd, site.temp_name.c_str(), 0);
        EXPECT_EQ(made, 0) << std::strerror(errno);
        return {};
      };
      auto answer = write_file(fx.core, WriteRequest{fx.path, "print(2)\n", fx.rev}, swap);
      ASSERT_FALSE(answer);
      EXPECT_EQ(error_message(answer.error()),
                "io error: src/main.py was not saved: its temporary file was replaced before it was put in place");
      EXPECT_EQ(slurp(outside), "theirs");
      EXPECT_EQ(fs::hard_link_count(outside), 1u);
      fx.expect_untouched();
    }
  }
}

// The journal file's inode: every write of it is a new file renamed over it.
ino_t journal_inode(const SessionFixture& fx) {
  struct stat info {};
  EXPECT_EQ(::stat((fx.workspace() / ".varnex" / "sync-journal.json").c_str(), &info), 0);
  return info.st_ino;
}

// A save of a path the journal holds already changes nothing in it, so it
// writes it not at all; a path new to it is written.
TEST(SaveSteps, ASaveOfADirtyPathLeavesTheJournalFileAlone) {
  SavedBefore fx("a.txt", "old");
  auto first = write_file(fx.core, WriteRequest{"a.txt", "one", fx.rev});
  ASSERT_TRUE(first) << error_message(first.error());
  const std::string text = slurp(fx.workspace() / ".varnex" / "sync-journal.json");
  const ino_t marked = journal_inode(fx);
  fx.core.sync.set_phase(SyncPhase::sync_failed);
  auto second = write_file(fx.core, WriteRequest{"a.txt", "two", first->rev});
  ASSERT_TRUE(second) << error_message(second.error());
  EXPECT_EQ(journal_inode(fx), marked);
  EXPECT_EQ(slurp(fx.workspace() / ".varnex" / "sync-journal.json"), text);
  EXPECT_EQ(fx.core.sync.phase(), SyncPhase::saved_local);
  EXPECT_EQ(slurp(fx.file()), "two");

  auto other = write_file(fx.core, WriteRequest{"b.txt", "new", 0});
  ASSERT_TRUE(other) << error_message(other.error());
  EXPECT_NE(journal_inode(fx), marked);
  EXPECT_EQ(fx.core.sync.load().dirty_paths, (std::vector<std::string>{"a.txt", "b.txt"}));
}

// Another process holding the journal's lock (a writer stopped mid-save)
// holds a save for one bound of the journal's lock at most: a
// mark that cannot be written is nothing to take back, and taking back a
// mark tries the lock once.
TEST(SaveSteps, AHeldJournalHoldsASaveForOneBoundAtMost) {
  struct Case {
    const char* name;
    std::optional<SaveStep> held_from;  // none: held before the save
    int waits;
  } cases[] = {{"held before the save", std::nullopt, 1},
               {"held once marked, a later step failing", SaveStep::record_revision, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SavedBefore fx("a.txt", "old");
    const fs::path temp = fx.workspace() / ".varnex" / "sync-journal.json.lock";
    int waits = 0;
    fx.core.sync.writes.lock_wait = std::chrono::milliseconds(1);
    fx.core.sync.writes.on_lock_wait = [&] { ++waits; };
    std::optional<testing_support::LiveLockHolder> holder;
    if (!c.held_from) holder.emplace(temp);
    const SaveHook hold = [&](const SaveSite& site) -> Result<void> {
      if (!c.held_from || site.step != *c.held_from) return {};
      holder.emplace(temp);
      return fail(io_error_from_errno(ENOSPC));
    };
    auto answer = write_file(fx.core, WriteRequest{"a.txt", "new", fx.rev}, hold);
    ASSERT_FALSE(answer);
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(slurp(fx.file()), "old");
    EXPECT_EQ(fx.core.state.get_file_revision("a.txt").value_or(0), fx.rev);
    if (!c.held_from) {
      EXPECT_EQ(error_message(answer.error()),
                "io error: another save holds sync-journal.json.lock and has not finished within 1 ms; nothing was "
                "saved, try again");
      EXPECT_TRUE(fx.core.sync.load().dirty_paths.empty());
      EXPECT_EQ(fx.core.sync.phase(), SyncPhase::synced);
    } else {
      // The mark could not be taken back: it stays, with its phase.
      EXPECT_EQ(fx.core.sync.load().dirty_paths, std::vector<std::string>{"a.txt"});
      EXPECT_EQ(fx.core.sync.phase(), SyncPhase::saved_local);
    }
    // Once the holder is gone the page's retry goes through.
    holder.reset();
    fs::remove(temp);
    fx.core.sync.writes = {};
    auto retry = write_file(fx.core, WriteRequest{"a.txt", "new", fx.rev});
    ASSERT_TRUE(retry) << error_message(retry.error());
    fx.expect_saved("new", fx.rev + 1);
  }
}

// Another program holding the event log's appenders' lock (a client on the
// same workspace stopped mid-append) holds a save for one bound of that lock
// at most, and the journal stays free while the save waits for it: a push or
// another save goes on meanwhile. The save is then refused naming the log,
// with everything as it was, and goes through once the holder has ended.
TEST(SaveSteps, AHeldEventLogHoldsASaveForOneBoundAtMostWithTheJournalFree) {
  SavedBefore fx("a.txt", "old");
  const fs::path log = fx.workspace() / ".varnex" / "events.jsonl";
  std::atomic<int> waits = 0;
  std::atomic<bool> journal_taken = false;
  bool journal_free_while_waiting = false;
  std::thread other_writer;
  fx.core.state.event_log_wait = {std::chrono::milliseconds(1), [&] {
                                    ++waits;
                                    other_writer = std::thread([&] {
                                      auto held = fx.core.sync.hold_journal();
                                      journal_taken = true;
                                    });
                                    journal_free_while_waiting =
                                        testing_support::wait_until([&] { return journal_taken.load(); });
                                  }};
  auto holder = std::make_unique<testing_support::ForkedHolder>(testing_support::holds_appenders_lock(log));
  auto answer = std::async(std::launch::async, [&] { return write_file(fx.core, WriteRequest{"a.txt", "new", fx.rev}); });
  const bool answered = answer.wait_for(testing_support::kHangBound) == std::future_status::ready;
  // Whatever the save did, it goes on once the holder is gone.
  holder.reset();
  const auto saved = answer.get();
  if (other_writer.joinable()) other_writer.join();
  ASSERT_TRUE(answered) << "the save waited for the other program's lock";
  ASSERT_FALSE(saved);
  EXPECT_EQ(waits, 1);
  EXPECT_TRUE(journal_free_while_waiting);
  EXPECT_EQ(error_message(saved.error()), "io error: the session's event log " + log.string() +
                                              " is held by another program and was not let go within 1 ms; nothing "
                                              "was saved, try again");
  fx.expect_untouched();

  fx.core.state.event_log_wait = {};
  auto retry = write_file(fx.core, WriteRequest{"a.txt", "new", fx.rev});
  ASSERT_TRUE(retry) << error_message(retry.error());
  fx.expect_saved("new", fx.rev + 1);
}

// The file the exchange took out of the target waits under the temporary's
// name until the save is kept; if something else takes that name before a
// later step fails, the take-back must not exchange it in as the workspace's
// file: the old file is put back from the descriptor the save holds, and the
// answer is an error with everything as it was.
TEST(SaveSteps, ALinkInPlaceOfTheReplacedFileIsNeverExchangedBack) {
  for (const PlantedLink kind : testing_support::kPlantedLinks) {
    for (SaveStep failing : {SaveStep::flush_folder, SaveStep::log_event}) {
      SCOPED_TRACE(std::string(testing_support::planted_link_name(kind)) + ", failing at " + step_name(failing));
      SavedBefore fx("src/main.py", "print(1)\n");
      const fs::path outside = fx.dir.path() / "outside.txt";
      put(outside, "theirs");
      const SaveHook swap = [&](const SaveSite& site) -> Result<void> {
        if (site.step != failing) return {};
        EXPECT_EQ(::unlinkat(site.temp_folder_fd, site.temp_name.c_str(), 0), 0) << "no replaced file to swap";
        const int made = kind == PlantedLink::Symbolic
                             ? ::symlinkat(outside.c_str(), site.temp_folder_fd, site.temp_name.c_str())
                             : ::linkat(AT_FDCWD, outside.c_str(), site.temp_folder_fd, site.temp_name.c_str(), 0);
        EXPECT_EQ(made, 0) << std::strerror(errno);
        return fail(io_error_from_errno(ENOSPC));
      };
      auto answer = write_file(fx.core, WriteRequest{fx.path, "print(2)\n", fx.rev}, swap);
      ASSERT_FALSE(answer);
      EXPECT_EQ(slurp(outside), "theirs");
      EXPECT_EQ(fs::hard_link_count(outside), 1u) << "a name in the workspace is tied to the outside file";
      fx.expect_consistent(answer, "print(3)\n");
    }
  }
}

// Where the replaced entry can be put back neither by its name nor by a copy
// (a link of the candidate's, whose name was taken meanwhile), the file
// written stays: its text is on the disk, so its dirty mark stays too, and
// the next push sends it.
TEST(SaveSteps, ATakeBackThatLeavesTheNewTextKeepsItsMark) {
  SavedBefore fx("src/main.py", std::nullopt);
  put(fx.workspace() / "src/real.py", "real\n");
  fs::create_symlink("real.py", fx.file());
  const SaveHook swap = [&](const SaveSite& site) -> Result<void> {
    if (site.step != SaveStep::log_event) return {};
    EXPECT_EQ(::unlinkat(site.temp_folder_fd, site.temp_name.c_str(), 0), 0) << "no replaced link to take";
    return fail(io_error_from_errno(ENOSPC));
  };
  auto answer = write_file(fx.core, WriteRequest{fx.path, "print(2)\n", 0}, swap);
  ASSERT_FALSE(answer);
  EXPECT_FALSE(fs::is_symlink(fx.file()));
  EXPECT_EQ(slurp(fx.file()), "print(2)\n");
  EXPECT_EQ(slurp(fx.workspace() / "src/real.py"), "real\n");
  EXPECT_EQ(fx.core.sync.load().dirty_paths, std::vector<std::string>{fx.path});
  EXPECT_EQ(strays(fx.workspace() / ".varnex"), std::vector<std::string>{});
}

// Links renamed over the save's temporary again and again by another
// thread: from the rename on (the replaced file then waits under that name)
// or from the fill on, with the save kept or failing at its last step and
// taken back. Every answer leaves the workspace's file a file of its own
// holding the old text or the new, an error the old with no mark, success the
// new with its mark.
TEST(SaveSteps, LinksRenamedOverTheTemporaryInALoopNeverBecomeTheFile) {
  constexpr int kRounds = 8;
  for (const PlantedLink kind : testing_support::kPlantedLinks) {
    for (const SaveStep from : {SaveStep::write_temp, SaveStep::flush_folder}) {
      for (const bool failing : {false, true}) {
        SCOPED_TRACE(std::string(testing_support::planted_link_name(kind)) + ", from " + step_name(from) +
                     (failing ? ", failing at the end" : ", kept"));
        SavedBefore fx("src/main.py", "print(0)\n");
        const fs::path outside = fx.dir.path() / "outside.txt";
        put(outside, "theirs");
        testing_support::LinkRacer racer(outside, kind);
        std::string kept = "print(0)\n";
        for (int round = 0; round < kRounds; ++round) {
          SCOPED_TRACE("round " + std::to_string(round));
          const std::string text = "print(" + std::to_string(round + 1) + ")\n";
          const SaveHook race = [&](const SaveSite& site) -> Result<void> {
            if (site.step == from) racer.aim(site.temp_folder_fd, site.temp_name, round % 2 == 0);
            if (failing && site.step == SaveStep::log_event) return fail(io_error_from_errno(ENOSPC));
            return {};
          };
          auto answer = write_file(fx.core, WriteRequest{fx.path, text, fx.rev}, race);
          racer.hold_still();
          struct stat own {}, other {};
          ASSERT_EQ(::lstat(fx.file().c_str(), &own), 0) << "the file is gone";
          ASSERT_EQ(::stat(outside.c_str(), &other), 0);
          ASSERT_TRUE(S_ISREG(own.st_mode)) << "the workspace's file is no regular file";
          ASSERT_FALSE(own.st_dev == other.st_dev && own.st_ino == other.st_ino) << "the file is the outside one";
          EXPECT_EQ(slurp(outside), "theirs");
          const std::vector<std::string> dirty = fx.core.sync.load().dirty_paths;
          if (answer) {
            EXPECT_EQ(slurp(fx.file()), text);
            EXPECT_EQ(dirty, std::vector<std::string>{fx.path});
            kept = text;
            fx.rev = answer->rev;
          } else {
            EXPECT_EQ(slurp(fx.file()), kept) << error_message(answer.error());
            EXPECT_TRUE(dirty.empty());
            EXPECT_EQ(fx.core.state.get_file_revision(fx.path).value_or(0), fx.rev);
          }
          // The next round starts clean, as a push would leave it.
          (void)fx.core.sync.save(sync::Journal{});
        }
      }
    }
  }
}

// A folder that comes to a file's name while it is saved (a checkout in a
// terminal) is no file to replace: the save is refused naming the path, and
// the folder stays where it came, with everything in it.
TEST(SaveSteps, AFolderThatComesToTheNameWhileItIsSavedStaysInTheWorkspace) {
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "over a file" : "a new file");
    SavedBefore fx("src/page.txt", existing ? std::optional<std::string>("old text") : std::nullopt);
    const SaveHook checkout = [&](const SaveSite& site) -> Result<void> {
      if (site.step != SaveStep::rename) return {};
      fs::remove(fx.file());
      put(fx.file() / "index.txt", "the branch's");
      put(fx.file() / "deep/notes.txt", "notes");
      return {};
    };
    auto answer = write_file(fx.core, WriteRequest{fx.path, "new text", fx.rev}, checkout);
    ASSERT_FALSE(answer);
    EXPECT_EQ(error_message(answer.error()),
              "io error: src/page.txt became a folder while it was saved; nothing was saved");
    EXPECT_EQ(slurp(fx.file() / "index.txt"), "the branch's");
    EXPECT_EQ(slurp(fx.file() / "deep/notes.txt"), "notes");
    EXPECT_EQ(strays(fx.workspace() / ".varnex"), std::vector<std::string>{});
    auto listed = list_files(fx.core);
    ASSERT_TRUE(listed) << error_message(listed.error());
    std::vector<std::string> paths;
    for (const auto& entry : *listed) paths.push_back(entry.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"src/page.txt/deep/notes.txt", "src/page.txt/index.txt"}));
    EXPECT_EQ(fx.core.state.get_file_revision(fx.path).value_or(0), fx.rev);
    EXPECT_TRUE(fx.core.sync.load().dirty_paths.empty());
  }
}

// Whether another process may take a write lock on `name` in `folder_fd`:
// 0 refused (a live writer holds it), 1 taken, 2 could not ask.
int lock_probe(int folder_fd, const std::string& name) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::openat(folder_fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) ::_exit(2);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) ::_exit(1);
    ::_exit(errno == EAGAIN || errno == EACCES ? 0 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

// A start-up clean-up removes only temporaries no live writer holds locked:
// each temporary is locked from its creation until it is renamed.
TEST(SaveSteps, ATemporaryIsWriteLockedWhileItsSaveIsInFlight) {
  SavedBefore fx("a.txt", "old");
  std::vector<std::pair<std::string, int>> probed;
  const SaveHook probe = [&](const SaveSite& site) -> Result<void> {
    if (site.step == SaveStep::write_temp || site.step == SaveStep::flush_temp || site.step == SaveStep::rename) {
      probed.emplace_back(step_name(site.step), lock_probe(site.temp_folder_fd, site.temp_name));
    }
    return {};
  };
  auto answer = write_file(fx.core, WriteRequest{"a.txt", "new", fx.rev}, probe);
  ASSERT_TRUE(answer) << error_message(answer.error());
  EXPECT_EQ(probed, (std::vector<std::pair<std::string, int>>{{"write_temp", 0}, {"flush_temp", 0}, {"rename", 0}}));
  // The probe takes the lock of a file nobody holds.
  put(fx.workspace() / ".varnex" / "free.json.tmp", "");
  const int state = ::open((fx.workspace() / ".varnex").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(lock_probe(state, "free.json.tmp"), 1);
  ::close(state);
}

}  // namespace
}  // namespace varnex::workspace
