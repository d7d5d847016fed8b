// The editor's listing, reads, saves and manifest against planted links, a
// link in the project folder's place, folders swapped for links at a chosen
// step, FIFOs and a bind mount: what lies outside the project folder is
// never listed, read or written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "editor_fixture.hpp"
#include "support/bind_mount.hpp"
#include "support/fifo.hpp"

namespace varnex::task::editor {
namespace {

namespace fs = std::filesystem;
using testing::EditorWorld;
using testing::kTaskId;
using testing::read_text;
using testing::write_text;

constexpr std::string_view kSecret = "outside secret";

// Every entry below `folder`, links not followed: a file's content, or
// what the entry is.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = entry.path().lexically_relative(folder).string();
    if (entry.is_symlink()) entries[relative] = "link to " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory()) entries[relative] = "folder";
    else if (entry.is_regular_file()) entries[relative] = read_text(entry.path());
    else entries[relative] = "other";
  }
  return entries;
}

// A FIFO with bytes waiting in it, held open by the test: a reader that
// opened it would have taken them.
class WaitingFifo {
 public:
  explicit WaitingFifo(const fs::path& path) {
    testing_support::plant_fifo(path);
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::write(fd_, "waiting", 7), 7);
  }
  WaitingFifo(const WaitingFifo&) = delete;
  WaitingFifo& operator=(const WaitingFifo&) = delete;
  ~WaitingFifo() { ::close(fd_); }
  std::string left() const {
    char buffer[16];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int fd_ = -1;
};

class EditorOutside : public EditorWorld {
 public:
  EditorOutside() { plant(); }

  fs::path outside() const { return temp / "outside"; }
  fs::path aside() const { return temp / "moved-aside"; }

  // The project and an outside folder with the same names, every file of
  // it holding the secret.
  void plant() {
    write_text(project() / "a.txt", "a");
    write_text(project() / "sub" / "b.txt", "b");
    write_text(project() / "sub" / "deep" / "c.txt", "c");
    for (const char* path : {"a.txt", "b.txt", "deep/c.txt", "sub/b.txt", "sub/deep/c.txt"}) {
      write_text(outside() / path, std::string(kSecret));
    }
    write_record({{"a.txt", "a"}});
  }
  void fresh() {
    fs::remove_all(temp / "docs");
    fs::remove_all(outside());
    fs::remove_all(aside());
    plant();
  }

  // At the `nth` step named `at`, `folder` is moved aside and a link to the
  // outside folder put in its place.
  task::handin::ProjectStepHook swap_at(std::string at, fs::path folder, int nth = 1) {
    auto seen = std::make_shared<int>(0);
    return [this, at = std::move(at), folder = std::move(folder), nth, seen](const std::string& relative) {
      if ((at != "*" && relative != at) || ++*seen != nth) return;
      fs::rename(folder, aside());
      fs::create_directory_symlink(outside(), folder);
    };
  }

  // At the `nth` step named `at`, a link to the outside folder is planted
  // there.
  task::handin::ProjectStepHook link_at(std::string at, int nth) {
    auto seen = std::make_shared<int>(0);
    return [this, at = std::move(at), nth, seen](const std::string& relative) {
      if (relative != at || ++*seen != nth) return;
      fs::remove_all(project() / at);
      fs::create_directory_symlink(outside(), project() / at);
    };
  }
};

std::string answer(const Result<EditorFileList>& listed) {
  if (!listed) return error_message(listed.error());
  std::string paths;
  for (const auto& file : listed->files) paths += (paths.empty() ? "" : " ") + file.path;
  return paths;
}
std::string answer(const Result<EditorFileContent>& read) { return read ? read->content : error_message(read.error()); }
std::string answer(const Result<EditorWriteResult>& written) {
  if (!written) return error_message(written.error());
  return written->status == EditorWriteStatus::saved ? "saved " + written->file->content : "conflict";
}
std::string answer(const Result<EditorFileManifest>& manifest) {
  if (!manifest) return error_message(manifest.error());
  std::string text;
  for (const auto& file : manifest->files) text += (text.empty() ? "" : " ") + file.path;
  for (const auto& entry : manifest->excluded) text += " -" + entry.path;
  return text;
}

// The four commands, each with the tree changed at a chosen step or not.
TEST_F(EditorOutside, NoCommandLeavesTheProjectFolder) {
  const std::string escape = "path escapes the workspace";
  const std::string gone = "io error: Not a directory (os error 20)";
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::function<task::handin::ProjectStepHook()> hook;
    std::string path;  // read and written
    std::string list, read, write, manifest;
    std::string saved_at;  // where the write landed, below the temporary folder
  };
  const Case cases[] = {
      {"links planted as a file and on the way",
       [&] {
         fs::create_symlink(outside() / "a.txt", project() / "key.txt");
         fs::create_directory_symlink(outside(), project() / "out");
       },
       {}, "out/b.txt", "a.txt sub/b.txt sub/deep/c.txt", escape, escape,
       "a.txt sub/b.txt sub/deep/c.txt -key.txt -out", ""},
      {"a link planted as the file", [&] { fs::create_symlink(outside() / "a.txt", project() / "key.txt"); }, {},
       "key.txt", "a.txt sub/b.txt sub/deep/c.txt", escape, escape, "a.txt sub/b.txt sub/deep/c.txt -key.txt", ""},
      {"the project folder swapped for a link once located", {},
       [&] { return swap_at("*", project()); }, "sub/b.txt", "a.txt sub/b.txt sub/deep/c.txt", "b", "saved mine",
       "a.txt sub/b.txt sub/deep/c.txt", "moved-aside/sub/b.txt"},
      {"a folder swapped for a link just before it is opened", {}, [&] { return swap_at("sub", project() / "sub"); },
       "sub/b.txt", gone, escape, escape, gone, ""},
      {"a folder swapped for a link once it is open", {},
       [&] { return swap_at("sub/deep", project() / "sub"); }, "sub/deep/c.txt", "a.txt sub/b.txt sub/deep/c.txt",
       "c", "saved mine", gone, "moved-aside/deep/c.txt"},
      {"a folder swapped for a link just before the file is opened", {},
       [&] { return swap_at("sub/b.txt", project() / "sub"); }, "sub/b.txt", "a.txt sub/b.txt sub/deep/c.txt", "b",
       "saved mine", gone, "moved-aside/b.txt"},
      {"a folder the save is about to make planted as a link", {}, [&] { return link_at("new", 2); },
       "new/x.txt", "a.txt sub/b.txt sub/deep/c.txt", "file not found: new/x.txt", escape,
       "a.txt sub/b.txt sub/deep/c.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    struct Op {
      const char* name;
      std::function<std::string()> run;
      const std::string& expected;
    };
    const Op ops[] = {
        {"list", [&] { return answer(sim_files_list(state, kTaskId)); }, c.list},
        {"read", [&] { return answer(sim_files_read(state, kTaskId, c.path)); }, c.read},
        {"write", [&] { return answer(sim_files_write(state, kTaskId, c.path, "mine", std::nullopt)); }, c.write},
        {"manifest", [&] { return answer(sim_files_manifest(state, kTaskId)); }, c.manifest},
    };
    for (const auto& op : ops) {
      SCOPED_TRACE(op.name);
      fresh();
      if (c.arrange) c.arrange();
      const auto before = snapshot(outside());
      state.before_step = c.hook ? c.hook() : task::handin::ProjectStepHook();
      const std::string got = op.run();
      state.before_step = {};
      EXPECT_EQ(got, op.expected);
      EXPECT_EQ(got.find(kSecret), std::string::npos);
      EXPECT_EQ(snapshot(outside()), before);
      if (std::string_view(op.name) == "write" && !c.saved_at.empty()) {
        EXPECT_EQ(read_text(temp / c.saved_at), "mine");
      }
    }
  }
}

// A FIFO is listed by its metadata, refused by a read and a save, and left
// out of the manifest, each at once and without taking its bytes.
TEST_F(EditorOutside, AFifoIsNeverOpened) {
  const WaitingFifo fifo(project() / "sub" / "pipe");
  const auto timed = [&](auto call) {
    auto done = testing_support::within_deadline(project() / "sub" / "pipe", call);
    EXPECT_TRUE(done.in_time);
    return done.value;
  };
  EXPECT_EQ(timed([&] { return answer(sim_files_list(state, kTaskId)); }),
            "a.txt sub/b.txt sub/deep/c.txt sub/pipe");
  EXPECT_EQ(timed([&] { return answer(sim_files_read(state, kTaskId, "sub/pipe")); }),
            "file not found: sub/pipe is a FIFO, not a regular file");
  EXPECT_EQ(timed([&] { return answer(sim_files_write(state, kTaskId, "sub/pipe", "x", sha256_hex("x"))); }),
            "execution error: sub/pipe is not a regular file");
  EXPECT_EQ(timed([&] { return answer(sim_files_manifest(state, kTaskId)); }),
            "a.txt sub/b.txt sub/deep/c.txt -sub/pipe");
  EXPECT_EQ(fifo.left(), "waiting");
  EXPECT_TRUE(fs::is_fifo(project() / "sub" / "pipe"));
}

// The project folder opened, then replaced by a link: the listing, a read
// and a save all stay in the folder that was opened.
TEST_F(EditorOutside, TheOpenedProjectFolderIsTheOneWorkedIn) {
  const UniqueFd opened = open_project();
  fs::rename(project(), aside());
  fs::create_directory_symlink(outside(), project());
  const auto before = snapshot(outside());
  std::mutex lock;
  EXPECT_EQ(answer(list_editor_files(opened.get())), "a.txt sub/b.txt sub/deep/c.txt");
  EXPECT_EQ(answer(read_editor_file(opened.get(), "sub/b.txt")), "b");
  EXPECT_EQ(answer(write_editor_file(lock, opened.get(), "sub/new/b.txt", "mine", std::nullopt)), "saved mine");
  EXPECT_EQ(read_text(aside() / "sub" / "new" / "b.txt"), "mine");
  EXPECT_EQ(snapshot(outside()), before);
}

// A same-device bind mount inside the project shows another folder: like a
// link it is neither listed nor entered, read or written through.
TEST_F(EditorOutside, ABindMountIsNeverEntered) {
  VARNEX_BIND_MOUNT_OR_SKIP(mounted, outside(), project() / "data");
  const auto before = snapshot(outside());
  EXPECT_EQ(answer(sim_files_list(state, kTaskId)), "a.txt sub/b.txt sub/deep/c.txt");
  EXPECT_EQ(answer(sim_files_read(state, kTaskId, "data/a.txt")), "path escapes the workspace");
  EXPECT_EQ(answer(sim_files_write(state, kTaskId, "data/a.txt", "mine", std::nullopt)), "path escapes the workspace");
  EXPECT_EQ(answer(sim_files_write(state, kTaskId, "data/new/x.txt", "mine", std::nullopt)),
            "path escapes the workspace");
  EXPECT_EQ(snapshot(outside()), before);
}

}  // namespace
}  // namespace varnex::task::editor
