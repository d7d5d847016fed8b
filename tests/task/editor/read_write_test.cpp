// Opening and saving files: the size and text rules, the base check, and
// saves that never land outside the project or leave a half-written file.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "task/handin/scan.hpp"
#include "editor_fixture.hpp"
#include "support/link_racer.hpp"
#include "support/umask.hpp"

namespace varnex::task::editor {
namespace {

using testing::EditorWorld;
using testing::kTask;
using testing::kTaskId;
using testing::read_text;
using testing::write_text;

// The limit counts bytes and includes the limit itself: 1,048,576 bytes open and save, 1,048,577
// are refused.
constexpr std::size_t kMiB = 1'048'576;

// Makes one read per path and checks either the whole result against the bytes on disk or the
// exact error text. A folder gets the same plain answer as a missing name, while a FIFO is named
// as one.
TEST_F(EditorWorld, ReadTakesTextFilesUpToOneMebibyte) {
  write_text(project() / "exact.txt", std::string(kMiB, 'a'));
  write_text(project() / "big.txt", std::string(kMiB + 1, 'a'));
  // The length is passed because a string built from the bare literal would stop at the NUL and
  // hold one byte instead of three. NUL is a valid UTF-8 character, so the file still counts as
  // text.
  write_text(project() / "nul.txt", std::string("a\0b", 3));
  // The byte order mark and the CRLF ending must come back untouched: 3 + 4 + 2 = 9 bytes, with
  // the digest taken over them all.
  write_text(project() / "bom.txt", "\xEF\xBB\xBFline\r\n");
  // 0xC3 starts a two-byte UTF-8 sequence and '(' cannot continue it, so these bytes are not valid
  // text.
  write_text(project() / "bin.dat", "ab\xC3(");
  std::filesystem::create_directory(project() / "dir");
  // Nothing opens this pipe for writing, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((project() / "pipe").c_str(), 0600), 0);

  struct Case {
    std::string path;
    std::string error;  // none: it opens
  };
  const Case cases[] = {
      {"exact.txt", ""},
      {"nul.txt", ""},
      {"bom.txt", ""},
      {"big.txt", "execution error: big.txt is larger than 1 MB, so it opens only in your own editor"},
      {"bin.dat", "execution error: bin.dat is not a text file, so it opens only in your own editor"},
      {"missing.txt", "file not found: missing.txt"},
      {"dir", "file not found: dir"},
      // Named for what it is, and never opened to block the read.
      {"pipe", "file not found: pipe is a FIFO, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The object open_project() returns lives until the end of the full expression, so its
    // descriptor stays open for the whole call.
    auto read = read_editor_file(open_project().get(), c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << error_message(read.error());
      // The expected values come from the disk copy, so a read that trimmed or converted anything
      // would fail on content, size or digest.
      const std::string disk = read_text(project() / c.path);
      EXPECT_EQ(read->content, disk);
      EXPECT_EQ(read->bytes, disk.size());
      EXPECT_EQ(read->sha256, sha256_hex(disk));
      EXPECT_EQ(read->path, c.path);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(error_message(read.error()), c.error);
    }
  }
}

// Covers both sides of the size limit and a target that is a folder. Both refusals come back as
// errors, not as a conflict status.
TEST_F(EditorWorld, WriteRefusesLargeContentAndFolders) {
  // Under umask 022 a folder made with mode 0777 would end up 0755, so the 0700 checks below can
  // pass only if the save sets the tighter mode itself.
  const testing_support::Umask usual(022);
  std::filesystem::create_directory(project() / "dir");
  std::mutex lock;
  // Passing no base leaves out the base check, so the size alone decides here.
  auto large = write_editor_file(lock, open_project().get(), "big.txt", std::string(kMiB + 1, 'a'), std::nullopt);
  ASSERT_FALSE(large);
  EXPECT_EQ(error_message(large.error()),
            "execution error: big.txt would be larger than 1 MB; work samples accept files up to 1 MB");
  // The refusal must leave nothing behind under the target's name, not even an empty or cut-off
  // file.
  EXPECT_FALSE(std::filesystem::exists(project() / "big.txt"));
  auto folder = write_editor_file(lock, open_project().get(), "dir", "x", std::nullopt);
  ASSERT_FALSE(folder);
  EXPECT_EQ(error_message(folder.error()), "execution error: dir is a folder");

  // Neither new nor new/sub exists yet, so the save has to make both parents before it can place
  // the file.
  auto exact = write_editor_file(lock, open_project().get(), "new/sub/exact.txt", std::string(kMiB, 'a'), std::nullopt);
  ASSERT_TRUE(exact) << error_message(exact.error());
  EXPECT_EQ(exact->status, EditorWriteStatus::saved);
  EXPECT_EQ(exact->file->path, "new/sub/exact.txt");
  EXPECT_EQ(read_text(project() / "new" / "sub" / "exact.txt").size(), kMiB);
  EXPECT_EQ(testing_support::mode_of(project() / "new"), 0700u);  // folders it makes are the user's own
  EXPECT_EQ(testing_support::mode_of(project() / "new" / "sub"), 0700u);
}

TEST_F(EditorWorld, WriteRefusesWhatTheListingNeverShows) {
  write_text(project() / ".git" / "config", "[core]\n");
  ASSERT_EQ(::mkfifo((project() / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string error;
  };
  // A left-out folder name counts below the top level too, as web/node_modules/x.js shows, and it
  // does not matter whether the path exists: .git/config does, .git/hooks does not. The
  // .varnex-save ending belongs to the save's own temporary files.
  const Case cases[] = {
      {".git/config", "execution error: .git/config is inside .git, a folder the editor leaves out"},
      {".git/hooks/pre-commit", "execution error: .git/hooks/pre-commit is inside .git, a folder the editor leaves out"},
      {"web/node_modules/x.js", "execution error: web/node_modules/x.js is inside node_modules, a folder the editor leaves out"},
      {"src/.app.py.varnex-save", "execution error: src/.app.py.varnex-save ends in .varnex-save, a name the editor leaves out"},
      {"pipe", "execution error: pipe is not a regular file"},
  };
  std::mutex lock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto written = write_editor_file(lock, open_project().get(), c.path, "#!/bin/sh\nexit 0\n", std::nullopt);
    // An unexpected success turns into the word "saved", which matches none of the expected
    // errors, and error() is not called on a result that holds a value.
    EXPECT_EQ(written ? std::string("saved") : error_message(written.error()), c.error);
  }
  EXPECT_EQ(read_text(project() / ".git" / "config"), "[core]\n");
  // The path has to be refused before its parent folders are made. Otherwise the refused saves
  // would leave empty hooks, web or src folders in the project.
  EXPECT_FALSE(std::filesystem::exists(project() / ".git" / "hooks"));
  EXPECT_FALSE(std::filesystem::exists(project() / "web"));
  EXPECT_FALSE(std::filesystem::exists(project() / "src"));
  // A save that renamed its temporary file over the pipe would have left a regular file here.
  EXPECT_TRUE(std::filesystem::is_fifo(project() / "pipe"));
}

// The base check: a save goes through only over the copy the editor opened.
TEST_F(EditorWorld, BaseCheckAnswersConflictsWithTheDiskCopy) {
  write_text(project() / "a.txt", "disk");
  const std::string opened = sha256_hex("opened");
  std::mutex lock;

  // A conflict is an answer, not an error: the result holds a value whose status is conflict, and
  // it carries the disk copy with its digest.
  auto stale = write_editor_file(lock, open_project().get(), "a.txt", "mine", opened);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, EditorWriteStatus::conflict);
  ASSERT_TRUE(stale->file);
  EXPECT_EQ(stale->file->content, "disk");
  EXPECT_EQ(read_text(project() / "a.txt"), "disk");

  // The right digest in upper case still counts as a conflict, because the base is compared as
  // text with the lower-case form the editor was given.
  auto upper = std::string(stale->file->sha256);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto shouted = write_editor_file(lock, open_project().get(), "a.txt", "mine", upper);
  ASSERT_TRUE(shouted);
  EXPECT_EQ(shouted->status, EditorWriteStatus::conflict);
  EXPECT_EQ(read_text(project() / "a.txt"), "disk");

  // The digest from the conflict answer is a valid base for the next save, so a caller can
  // overwrite knowingly without reading the file again.
  auto again = write_editor_file(lock, open_project().get(), "a.txt", "mine", stale->file->sha256);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, EditorWriteStatus::saved);
  EXPECT_EQ(again->file->content, "mine");
  EXPECT_EQ(again->file->sha256, sha256_hex("mine"));
  EXPECT_EQ(read_text(project() / "a.txt"), "mine");

  // A disk copy the editor cannot open comes back as none.
  write_text(project() / "bin.dat", "\xFF");
  // The byte 0xFF cannot occur in UTF-8, so this disk copy fails the text rule. The save still
  // answers conflict, just without a file to hand back.
  auto binary = write_editor_file(lock, open_project().get(), "bin.dat", "text", opened);
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->status, EditorWriteStatus::conflict);
  EXPECT_FALSE(binary->file);

  // Giving a base says the file existed when it was opened. If it is gone now, that is a conflict
  // too, and the missing parent folder must not be created for it.
  auto gone = write_editor_file(lock, open_project().get(), "gone/new.txt", "x", opened);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, EditorWriteStatus::conflict);
  EXPECT_FALSE(gone->file);
  EXPECT_FALSE(std::filesystem::exists(project() / "gone"));
}

// The base check of a huge disk copy hashes it in blocks: under a memory
// limit far below the file's size, a save still answers.
TEST_F(EditorWorld, BaseCheckOfAHugeFileNeedsNoMemoryForIt) {
  const auto huge = project() / "huge.bin";
  const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // The file is 256 MiB long, four times the 64 MiB of headroom the child gets below, so reading
  // it whole into memory cannot succeed there.
  ASSERT_EQ(::ftruncate(fd, 256 * static_cast<off_t>(kMiB)), 0);  // sparse: no disk used
  ::close(fd);

  // The memory limit is set in a forked child because it covers the whole process and would
  // otherwise stay in force for the tests that follow.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 64 MiB above what the process already uses.
    std::ifstream status("/proc/self/status");
    rlim_t data_kib = 0;
    for (std::string line; std::getline(status, line);) {
      // VmData is reported in kB. substr(7) drops the seven characters of "VmData:", and stoull
      // skips the blanks and stops before the unit.
      if (line.starts_with("VmData:")) data_kib = std::stoull(line.substr(7));
    }
    // Both terms are in KiB and setrlimit takes bytes. With VmData at 10,000 the limit is (10,000
    // + 65,536) * 1024 = 77,348,864 bytes.
    const rlimit limit{(data_kib + 65'536) * 1024, (data_kib + 65'536) * 1024};
    ::setrlimit(RLIMIT_DATA, &limit);
    std::mutex lock;
    // The wanted answer is a conflict without a file, since the disk copy is far over the size the
    // editor opens. The child reports it through its exit code, and _exit keeps it from running
    // the parent's exit handlers or the rest of the test.
    auto written = write_editor_file(lock, open_project().get(), "huge.bin", "x", std::string(64, '0'));
    ::_exit(written && written->status == EditorWriteStatus::conflict && !written->file ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WIFEXITED is checked first because a child ended by a signal, for instance after an uncaught
  // bad_alloc, has no exit code to read.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // The conflict must also leave the file at its full length.
  EXPECT_EQ(std::filesystem::file_size(huge), 256 * kMiB);
}

// A link planted where the save's temporary file goes must not redirect the
// save: the link is taken away and the target alone changes.
TEST_F(EditorWorld, PlantedTemporaryLinkIsNotFollowed) {
  write_text(project() / "a.txt", "old");
  write_text(temp / "outside.txt", "keep me");
  // The temporary file sits beside its target under a fixed name, a dot, the file name and
  // .varnex-save, so the test can put a link exactly there.
  std::filesystem::create_symlink(temp / "outside.txt", project() / ".a.txt.varnex-save");
  std::mutex lock;
  auto saved = write_editor_file(lock, open_project().get(), "a.txt", "new", std::nullopt);
  ASSERT_TRUE(saved) << error_message(saved.error());
  EXPECT_EQ(saved->status, EditorWriteStatus::saved);
  EXPECT_EQ(read_text(temp / "outside.txt"), "keep me");
  EXPECT_EQ(read_text(project() / "a.txt"), "new");
  // If the planted link itself had been renamed into place, a.txt would now be a symlink, and
  // reading it would show the outside file.
  EXPECT_FALSE(std::filesystem::is_symlink(project() / "a.txt"));
  // symlink_status looks at the link itself. A plain exists(path) follows links, so a dangling one
  // would pass for a missing file.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(project() / ".a.txt.varnex-save")));
}

// Links renamed over the save's temporary again and again by another
// thread while the candidate saves: each save, answered either way, leaves
// the candidate's file a file of its own holding the old text or the new
// (the new on success), and the outside file as it was.
TEST_F(EditorWorld, LinksRenamedOverTheTemporaryInALoopNeverBecomeTheFile) {
  constexpr int kRounds = 15;
  for (const auto kind : testing_support::kPlantedLinks) {
    SCOPED_TRACE(testing_support::planted_link_name(kind));
    write_text(project() / "src/a.txt", "old");
    write_text(temp / "outside.txt", "keep me");
    // One project descriptor serves the rounds of a kind, and src is opened separately so the
    // racer can work relative to the folder that holds the temporary file.
    const auto project_fd = open_project();
    const UniqueFd src(::openat(project_fd.get(), "src", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    testing_support::LinkRacer racer(temp / "outside.txt", kind);
    std::mutex lock;
    // Holds the text of the last save that succeeded. If round 2 saves and round 3 fails, the file
    // must still read "round 2".
    std::string kept = "old";
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const std::string text = "round " + std::to_string(round);
      // The racer is aimed before the save starts, so links can land at any step between creating
      // the temporary file and renaming it.
      racer.aim(src.get(), ".a.txt.varnex-save", true);
      auto saved = write_editor_file(lock, project_fd.get(), "src/a.txt", text, std::nullopt);
      // The racer has to stop before the checks, or they would look at a folder that is still
      // changing.
      racer.hold_still();
      struct stat own {}, other {};
      // lstat describes a.txt itself, so a symlink in its place shows up as one instead of as the
      // file it points to.
      ASSERT_EQ(::lstat((project() / "src/a.txt").c_str(), &own), 0);
      ASSERT_EQ(::stat((temp / "outside.txt").c_str(), &other), 0);
      ASSERT_TRUE(S_ISREG(own.st_mode)) << "the candidate's file is no regular file";
      // The same device and inode mean the same file, which is how a hard link to the outside file
      // would show: it passes the regular-file check above.
      ASSERT_FALSE(own.st_dev == other.st_dev && own.st_ino == other.st_ino) << "the file is the outside one";
      EXPECT_EQ(read_text(temp / "outside.txt"), "keep me");
      if (saved) {
        EXPECT_EQ(read_text(project() / "src/a.txt"), text);
        kept = text;
      } else {
        // A refused save is acceptable here, but it must not have touched the file.
        EXPECT_EQ(read_text(project() / "src/a.txt"), kept) << error_message(saved.error());
      }
    }
  }
}

TEST_F(EditorWorld, SaveKeepsTheFilesPermissionBits) {
  write_text(project() / "run.sh", "#!/bin/sh\n");
  // A save that swaps in a new file has to carry the mode over. 0750 differs from the usual 0644
  // and 0600, so a default mode would be noticed.
  std::filesystem::permissions(project() / "run.sh", std::filesystem::perms(0750));
  std::mutex lock;
  ASSERT_TRUE(write_editor_file(lock, open_project().get(), "run.sh", "#!/bin/sh\necho hi\n", std::nullopt));
  EXPECT_EQ(std::filesystem::status(project() / "run.sh").permissions(), std::filesystem::perms(0750));
}

// A process killed at any moment of its saves leaves the old or the new
// file whole, never a mix or a cut-off one.
TEST_F(EditorWorld, SaveKilledMidwayLeavesOldOrNew) {
  // Both texts have the same length but share no byte, so a mixture of the two differs from each
  // of them.
  const std::string first(kMiB, 'a');
  const std::string second(kMiB, 'b');
  write_text(project() / "a.txt", first);
  for (int round = 0; round < 30; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::mutex lock;
      // The child loops until it is killed. Even turns write second and odd turns first, so the
      // very first save already changes the file.
      for (int i = 0;; ++i) (void)write_editor_file(lock, open_project().get(), "a.txt", i % 2 ? first : second, std::nullopt);
    }
    // The delay grows by 1,777 microseconds a round, from 15,000 to 66,533 in round 29, so the
    // kills fall at different points of a save.
    std::this_thread::sleep_for(std::chrono::microseconds(15'000 + 1'777 * round));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string after = read_text(project() / "a.txt");
    // EXPECT_TRUE keeps a failure from printing megabyte strings; the size is enough to show a
    // cut-off file.
    EXPECT_TRUE(after == first || after == second) << "round " << round << ": " << after.size() << " bytes";
  }
  // A killed save's leftover temporary file is neither listed nor in the way.
  auto listed = list_editor_files(open_project().get());
  ASSERT_TRUE(listed);
  // The one file listed is a.txt. A leftover .a.txt.varnex-save would make it two if the listing
  // did not skip that ending.
  ASSERT_EQ(listed->files.size(), 1U);
  std::mutex lock;
  EXPECT_TRUE(write_editor_file(lock, open_project().get(), "a.txt", "done", std::nullopt));
  EXPECT_EQ(read_text(project() / "a.txt"), "done");
}

// Saves of one task over the same base run one at a time: exactly one of
// them saves and the others see its copy, and the file is exactly its text.
TEST_F(EditorWorld, OverlappingSavesOverOneBaseSaveOnce) {
  write_text(project() / "a.txt", "base");
  const std::string base = sha256_hex("base");
  // The savers below use the command, which finds the project folder through this record.
  write_record();
  constexpr int kSavers = 8;
  std::vector<std::string> texts;
  // Each text is 512 KiB of its own letter, 'a' to 'h', so the final content shows which saver won
  // and whether two saves were mixed.
  for (int i = 0; i < kSavers; ++i) texts.push_back(std::string(kMiB / 2, static_cast<char>('a' + i)));
  // Each thread writes its own element and the vector is not resized, so no lock is needed. A slot
  // left empty means that save returned an error.
  std::vector<std::optional<EditorWriteResult>> results(kSavers);
  std::atomic<int> ready = 0;
  std::vector<std::thread> savers;
  for (int i = 0; i < kSavers; ++i) {
    // i is captured by value because the loop variable goes on changing while the thread starts.
    savers.emplace_back([&, i] {
      // Savers wait until all eight have arrived, so the saves overlap instead of running in the
      // order the threads were created.
      ++ready;
      while (ready < kSavers) std::this_thread::yield();
      // No mutex is passed in here, so the one-at-a-time rule has to come from the state the
      // threads share. Once the first save lands, the digest of "base" no longer matches and the
      // later ones become conflicts.
      auto written = sim_files_write(state, kTaskId, "a.txt", texts[static_cast<std::size_t>(i)], base);
      if (written) results[static_cast<std::size_t>(i)] = std::move(*written);
    });
  }
  for (auto& saver : savers) saver.join();

  int saved = 0;
  std::string winner;
  for (int i = 0; i < kSavers; ++i) {
    ASSERT_TRUE(results[static_cast<std::size_t>(i)]) << "save " << i << " failed";
    if (results[static_cast<std::size_t>(i)]->status == EditorWriteStatus::saved) {
      ++saved;
      winner = texts[static_cast<std::size_t>(i)];
    }
  }
  EXPECT_EQ(saved, 1);
  EXPECT_TRUE(read_text(project() / "a.txt") == winner) << "the file is not the saved text";
  // The seven conflicts must not add log lines.
  EXPECT_EQ(log_lines().size(), 1U);
}

// The command: the project folder from the record, and one log line per save.
TEST_F(EditorWorld, SaveCommandAppendsOneLogLine) {
  write_record();
  auto saved = sim_files_write(state, kTaskId, "src/app.py", "print(1)\n", std::nullopt);
  ASSERT_TRUE(saved) << error_message(saved.error());
  // The base is the digest of a different text, so this save is a conflict and the log must stay
  // at one line.
  auto conflict = sim_files_write(state, kTaskId, "src/app.py", "print(2)\n", sha256_hex("other"));
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->status, EditorWriteStatus::conflict);

  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1U);
  std::vector<std::string> keys;
  // Iterating a parsed object gives its keys in sorted order whatever the file held, so this
  // proves the set of keys. Their order on disk is checked on the raw text further down.
  for (const auto& [key, value] : lines[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"at", "bytes", "kind", "path", "sha256", "source"}));
  // print(1) is 8 bytes and the newline makes 9.
  EXPECT_EQ(lines[0]["bytes"], 9);
  EXPECT_EQ(lines[0]["kind"], "file_saved");
  EXPECT_EQ(lines[0]["path"], "src/app.py");
  EXPECT_EQ(lines[0]["sha256"], sha256_hex("print(1)\n"));
  EXPECT_EQ(lines[0]["source"], "builtin");
  // Written in byte order of the keys, compact.
  const std::string text = read_text(log_file());
  EXPECT_TRUE(text.starts_with("{\"at\":\"")) << text;
  EXPECT_NE(text.find(",\"bytes\":9,\"kind\":\"file_saved\",\"path\":\"src/app.py\",\"sha256\":\""), std::string::npos)
      << text;
}

TEST_F(EditorWorld, CommandsLocateTheProjectFolder) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string id;
    std::string error;
  };
  // The cases share one world and build on their order: "no record" has to run before the last
  // case writes the record and then removes the folder it names.
  const Case cases[] = {
      {"not a task id", [] {}, "nope", "file not found: engineering task"},
      {"no record", [] {}, std::string(kTaskId), "file not found: the project folder for this task (download the starter first)"},
      {"no folder", [&] { write_record(); std::filesystem::remove_all(project()); }, std::string(kTaskId),
       "file not found: the project folder for this task"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    auto listed = sim_files_list(state, c.id);
    ASSERT_FALSE(listed);
    EXPECT_EQ(error_message(listed.error()), c.error);
    auto read = sim_files_read(state, c.id, "a.txt");
    ASSERT_FALSE(read);
    EXPECT_EQ(error_message(read.error()), c.error);
    auto written = sim_files_write(state, c.id, "a.txt", "x", std::nullopt);
    ASSERT_FALSE(written);
    EXPECT_EQ(error_message(written.error()), c.error);
  }
  // Failed commands must not log anything, not even the write attempts.
  EXPECT_FALSE(std::filesystem::exists(log_file()));
}

TEST_F(EditorWorld, ATaskFolderReplacedByALinkIsRefused) {
  const std::filesystem::path outside = temp / "outside";
  const std::filesystem::path task = project().parent_path();
  struct Case {
    const char* what;
    std::filesystem::path linked;  // the folder a link replaces
  };
  const Case cases[] = {{"the project folder", project()}, {"the task's folder", task}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The link from the previous case lies under docs. remove_all deletes a link without following
    // it, so the outside folder is cleared separately.
    std::filesystem::remove_all(temp / "docs");
    std::filesystem::remove_all(outside);
    // Files wait at both levels outside, so whichever folder the link stands for, a command that
    // followed it would find something to read.
    write_text(outside / "a.txt", "outside");
    write_text(outside / "project" / "a.txt", "outside");
    write_record();
    // Clearing docs also took the parents of the linked folder, and creating a symlink does not
    // make them.
    std::filesystem::create_directories(c.linked.parent_path());
    std::filesystem::create_directory_symlink(c.linked == task ? outside : outside / "project", c.linked);

    const std::string refused = "execution error: " + std::string(task::handin::kLinkedProjectFolder);
    // A command that wrongly succeeds turns into "answered", which cannot equal the refusal. The
    // generic lambda lets four different result types share one check.
    const auto answer = [](const auto& result) { return result ? std::string("answered") : error_message(result.error()); };
    EXPECT_EQ(answer(sim_files_list(state, kTaskId)), refused);
    EXPECT_EQ(answer(sim_files_read(state, kTaskId, "a.txt")), refused);
    EXPECT_EQ(answer(sim_files_write(state, kTaskId, "b.txt", "x", std::nullopt)), refused);
    EXPECT_EQ(answer(sim_files_manifest(state, kTaskId)), refused);

    EXPECT_EQ(read_text(outside / "project" / "a.txt"), "outside");
    // The write went to a new name, so a save that got through the link would show as b.txt in one
    // of these two places.
    EXPECT_FALSE(std::filesystem::exists(outside / "b.txt"));
    EXPECT_FALSE(std::filesystem::exists(outside / "project" / "b.txt"));
  }
}

}  // namespace
}  // namespace varnex::task::editor
