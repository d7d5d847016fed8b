#include "sync/workspace_snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "util/fan_out.hpp"
#include "files/file_batch_read.hpp"
#include "files/file_read.hpp"
#include "files/file_tree.hpp"
#include "util/parallel_for.hpp"
#include "util/unicode.hpp"
#include "files/folder_listing.hpp"
#include "workspace/left_out.hpp"
#include "workspace/workspace_folder.hpp"

namespace varnex::sync {
namespace fs = std::filesystem;

namespace {

AppError cannot_snapshot(std::string_view path, std::string_view reason) {
  return AppError::io(fmt::format("cannot snapshot {}: {}", path, reason));
}

// What one entry gives the snapshot: a pair, nothing (passed over), an
// entry left out and named, or the failure that ends it.
struct EntrySnapshot {
  std::optional<std::pair<std::string, std::string>> pair;
  std::optional<AppError> failure;
  std::optional<LeftOutEntry> left_out{};
};

EntrySnapshot left_out_as(std::string path, LeftOutReason reason) {
  return {{}, {}, LeftOutEntry{std::move(path), reason}};
}

// A folder held open for the files still to be read in it, counted, so the
// walk waits before it would hold more than a few.
using HeldFolder = std::shared_ptr<const UniqueFd>;

// One file the walk met, in walk order: read later, or already decided.
struct Slot {
  std::string relative;  // with "/"
  HeldFolder folder{};   // where `name` is opened; none once read or decided
  std::string name{};
  bool batch = false;    // a plain file the listing named: a batch read may take it
  bool taken = false;    // a reader has it
  bool done = false;     // `result` holds its outcome
  EntrySnapshot result{};
  std::exception_ptr thrown{};
};

// The file's text, read below its held folder without following a link.
// `text`: what a batch read took whole. A file too large to hold or not
// UTF-8 is left out, named.
EntrySnapshot read_slot(Slot& slot, std::optional<std::string> text) {
  if (!text) {
    // Judged by its size on the opened file, before a buffer is made for it.
    auto [read, bytes] = workspace::read_within_memory(slot.folder->get(), slot.name.c_str());
    if (read.status == BoundedReadStatus::TooLarge) return left_out_as(std::move(slot.relative), LeftOutReason::too_large);
    if (read.status != BoundedReadStatus::Read) {
      const BoundedReadFailure& why = read.failure;
      if (why.reason == BoundedReadFailure::NotRegular) return {};  // turned into a FIFO or a folder since the listing
      return {{}, cannot_snapshot(slot.relative, io_error_from_errno(why.error).text())};
    }
    text = std::move(read.bytes);
  }
  if (!is_valid_utf8(*text)) return left_out_as(std::move(slot.relative), LeftOutReason::not_text);
  return {std::pair(std::move(slot.relative), std::move(*text)), std::nullopt};
}

// A thread's batch reader, opened on its first batch; none where the
// system offers no ring.
class ThreadReader {
 public:
  FileBatchReader* get() {
    if (!tried_) {
      tried_ = true;
      reader_ = FileBatchReader::open();
    }
    return reader_.get();
  }

 private:
  bool tried_ = false;
  std::unique_ptr<FileBatchReader> reader_;
};

// The walk's files read side by side while the walk goes on, each handed
// to `take` on the calling thread in walk order as soon as it and all
// before it are read. The walk waits while 512 files or 64 held folders are
// ahead of what was taken, so the descriptors held are the walk's own (its
// depth) and a bounded read-ahead, whatever the tree's width; no read starts
// while 2 MiB of texts read wait for `take`, so the texts held beside what
// `take` keeps of them stay about that much, whatever the files' sizes.
// Threads take 32 files at a time and read what they can of them with one
// system call.
class SnapshotReads {
 public:
  using Take = std::function<void(EntrySnapshot&)>;
  static constexpr std::size_t kBatch = FileBatchReader::kBatch;
  static constexpr std::size_t kFilesAhead = 512;
  static constexpr std::size_t kFoldersAhead = 64;
  static constexpr std::size_t kBytesAhead = 2 << 20;

  explicit SnapshotReads(Take take) : take_(std::move(take)), threads_(io_batch_threads()) {}
  SnapshotReads(const SnapshotReads&) = delete;
  SnapshotReads& operator=(const SnapshotReads&) = delete;

  // The walk's thread: a folder held for the files below it, counted.
  HeldFolder hold(UniqueFd folder) {
    held_.fetch_add(1, std::memory_order_relaxed);
    return HeldFolder(new UniqueFd(std::move(folder)), [this](const UniqueFd* fd) {
      delete fd;
      held_.fetch_sub(1, std::memory_order_relaxed);
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    });
  }

  // The walk's thread: queues one file, then hands over what is read and
  // waits while too much is ahead. False once a failure ended the snapshot.
  bool add(Slot slot) {
    std::unique_lock lock(mutex_);
    slots_.push_back(std::move(slot));
    Slot& added = slots_.back();
    if (added.done) {
      added.folder.reset();
    } else {
      ++unread_;
    }
    if (unread_ >= kBatch * (helpers_.helpers() + 1) && helpers_.helpers() + 1 < threads_) {
      helpers_.start([this] { help(); });
    }
    if (unread_ >= kBatch) changed_.notify_all();
    for (;;) {
      hand_over(lock);
      if (failed_ || stopping_) return false;  // stopping: a helper threw
      const bool ahead =
          slots_.size() >= kFilesAhead || held_.load(std::memory_order_relaxed) >= kFoldersAhead;
      if (!ahead) return true;
      if (!read_batch(lock, reader_)) changed_.wait(lock);
    }
  }

  // The walk's thread, once the walk ended: everything read and handed
  // over, or up to the first failure. Rethrows what a read threw.
  void finish() {
    std::unique_lock lock(mutex_);
    walked_ = true;
    changed_.notify_all();
    for (;;) {
      hand_over(lock);
      if (failed_ || stopping_ || slots_.empty()) break;
      if (!read_batch(lock, reader_)) changed_.wait(lock);
    }
    lock.unlock();
    helpers_.join();  // rethrows what a helper threw, once all are done
    if (thrown_) std::rethrow_exception(thrown_);
  }

 private:
  // The files at the front that are read, in order, to `take`, outside the
  // lock. Under the lock, which it holds again on return.
  void hand_over(std::unique_lock<std::mutex>& lock) {
    bool handed = false;
    while (!failed_ && !slots_.empty() && slots_.front().done) {
      Slot slot = std::move(slots_.front());
      slots_.pop_front();
      bytes_ahead_ -= text_bytes(slot);
      handed = true;
      if (slot.thrown) {
        thrown_ = slot.thrown;
        failed_ = true;
        break;
      }
      lock.unlock();
      const bool failure = slot.result.failure.has_value();
      take_(slot.result);
      lock.lock();
      if (failure) failed_ = true;
    }
    // Reads held back by the texts waiting may start again.
    if (handed) changed_.notify_all();
  }

  static std::size_t text_bytes(const Slot& slot) {
    return slot.result.pair ? slot.result.pair->second.size() : 0;
  }

  // Under the lock: whether a read may start. Files are taken for reading in
  // walk order, so the texts that hold reads back are all ahead of every
  // file not yet read and are handed over without waiting for one.
  bool may_read() const { return bytes_ahead_ < kBytesAhead; }

  // Takes the next files not yet read (a whole batch unless the walk
  // ended or the caller waits on them) and reads them outside the lock.
  // Under the lock; false when there was nothing to read.
  bool read_batch(std::unique_lock<std::mutex>& lock, ThreadReader& reader) {
    if (failed_ || unread_ == 0 || !may_read()) return false;
    std::array<Slot*, kBatch> batch{};
    std::size_t count = 0;
    for (Slot& slot : slots_) {
      if (slot.done || slot.taken) continue;
      slot.taken = true;
      batch[count++] = &slot;
      if (count == kBatch) break;
    }
    unread_ -= count;
    lock.unlock();
    read_files(std::span(batch.data(), count), reader);
    lock.lock();
    for (std::size_t i = 0; i < count; ++i) {
      batch[i]->done = true;
      bytes_ahead_ += text_bytes(*batch[i]);
    }
    changed_.notify_all();
    return true;
  }

  // A deque's elements stay where they are while others are added at the
  // back or taken from the front, so the slots are read outside the lock.
  static void read_files(std::span<Slot*> batch, ThreadReader& reader) {
    std::array<std::optional<std::string>, kBatch> texts;
    try {
      std::array<FileInFolder, kBatch> files;
      std::array<std::size_t, kBatch> at{};  // of each of `files` in the batch
      std::size_t asked = 0;
      for (std::size_t k = 0; k < batch.size(); ++k) {
        if (!batch[k]->batch) continue;
        files[asked] = {batch[k]->folder->get(), batch[k]->name.c_str()};
        at[asked++] = k;
      }
      if (FileBatchReader* ring = asked > 0 ? reader.get() : nullptr; ring != nullptr) {
        std::array<std::optional<std::string>, kBatch> read;
        ring->read(std::span(files.data(), asked), std::span(read.data(), asked));
        for (std::size_t j = 0; j < asked; ++j) texts[at[j]] = std::move(read[j]);
      }
    } catch (...) {
      // Whatever the batch read did not hand over is read the checked way.
    }
    for (std::size_t k = 0; k < batch.size(); ++k) {
      Slot& slot = *batch[k];
      try {
        slot.result = read_slot(slot, std::move(texts[k]));
      } catch (...) {
        slot.thrown = std::current_exception();
      }
      slot.folder.reset();
    }
  }

  // A helper thread: whole batches while the walk goes on, then the rest.
  void help() {
    ThreadReader reader;
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] {
        return stopping_ || failed_ || (may_read() && (unread_ >= kBatch || (walked_ && unread_ > 0)));
      });
      if (stopping_ || failed_) return;
      read_batch(lock, reader);
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
  }

  Take take_;
  const std::size_t threads_;
  ThreadReader reader_;  // the walk's thread's
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Slot> slots_;
  std::size_t unread_ = 0;
  std::size_t bytes_ahead_ = 0;  // of texts read and not handed over
  bool walked_ = false;
  bool failed_ = false;
  bool stopping_ = false;
  std::exception_ptr thrown_;
  std::atomic<std::size_t> held_{0};
  // Started as the files ahead grow; stopped and joined, when the reads are
  // dropped early, before the members above go.
  FanOut helpers_{[this] { stop(); }};
};

// Walks the workspace in the byte order of the paths and hands each file's
// outcome to `take` in that order; what is reported is the first failure
// in that order, a file's or the walk's, the one a walk that read as it
// went would meet. What is left out is appended to `left_out`, by path.
Result<void> walk_snapshot(const fs::path& root, const SnapshotHook& before_step, const SnapshotReads::Take& take,
                           LeftOutEntries* left_out) {
  const UniqueFd workspace(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!workspace) return fail(io_error_from_errno(errno));
  std::optional<AppError> failure;
  LeftOutEntries named;
  SnapshotReads reads([&](EntrySnapshot& one) {
    if (one.failure) {
      failure = std::move(one.failure);
    } else if (one.left_out) {
      named.push_back(std::move(*one.left_out));
    } else if (one.pair) {
      take(one);
    }
  });
  // The folder whose files were queued last, held once for all of them.
  int current_fd = -1;
  HeldFolder current;
  const auto folder_of = [&](int fd) -> HeldFolder {
    if (fd != current_fd || !current) {
      const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      current = copy >= 0 ? reads.hold(UniqueFd(copy)) : nullptr;
      current_fd = copy >= 0 ? fd : -1;
    }
    return current;
  };
  // Links are never followed: a link is named and left out wherever it
  // leads, so no text from outside is read and no cycle walked.
  const auto choose = [&](const TreeEntry& entry) -> Result<TreeStep> {
    if (entry.is_mount) return TreeStep::leave_out;  // another file system's files
    Slot slot{.relative = entry.relative.native()};
    if (const auto why = workspace::left_out_by_listing(entry)) {
      slot.result = left_out_as(workspace::left_out_path(entry), *why);
      slot.done = true;
    } else if (entry.type == fs::file_type::directory) {
      return TreeStep::go_on;
    } else if (slot.relative == "BRIEF.md") {
      return TreeStep::go_on;
    } else {
      slot.folder = folder_of(entry.folder_fd);
      if (!slot.folder) {
        slot.result.failure = cannot_snapshot(slot.relative, io_error_from_errno(errno).text());
        slot.done = true;
      }
      slot.name = entry.name;
      slot.batch = entry.type == fs::file_type::regular;
    }
    if (!reads.add(std::move(slot))) return fail(AppError::io("snapshot ended"));  // the failure is reported
    return TreeStep::leave_out;
  };
  // A folder left: the descriptor it had may be reused for another.
  const auto left = [&](const TreeEntry&) -> Result<void> {
    current_fd = -1;
    current.reset();
    return {};
  };
  TreeWalkOptions options{.skipped_folders = {".varnex"},
                          .stop_at_mounts = true,
                          .in_path_order = true,
                          .unreadable_folder_prefix = ""};
  options.before_entering = workspace::walk_step_hook(before_step);
  auto walked = walk_tree_choosing_at(workspace.get(), root, options, choose, left);
  current.reset();
  reads.finish();
  if (failure) return fail(std::move(*failure));
  if (left_out != nullptr) {
    std::stable_sort(named.begin(), named.end(),
                     [](const LeftOutEntry& a, const LeftOutEntry& b) { return a.path < b.path; });
    *left_out = std::move(named);
  }
  return walked;
}

}  // namespace

Result<void> snapshot_workspace_files(const fs::path& root, FilePairs& out, const SnapshotHook& before_step,
                                      LeftOutEntries* left_out) {
  return walk_snapshot(
      root, before_step, [&](EntrySnapshot& one) { out.push_back(std::move(*one.pair)); }, left_out);
}

Result<void> visit_sorted_workspace_snapshot(const fs::path& root, const SnapshotVisit& visit,
                                             const SnapshotHook& before_step, LeftOutEntries* left_out) {
  // The walk meets the files in the byte order of their paths.
  return walk_snapshot(
      root, before_step, [&](EntrySnapshot& one) { visit(std::move(one.pair->first), std::move(one.pair->second)); },
      left_out);
}

Result<FilePairs> sorted_workspace_snapshot(const fs::path& root, const SnapshotHook& before_step,
                                            LeftOutEntries* left_out) {
  FilePairs files;
  if (auto taken = snapshot_workspace_files(root, files, before_step, left_out); !taken) return fail(taken.error());
  return files;
}

nlohmann::json build_files_snapshot(const std::vector<std::pair<std::string, std::string>>& files) {
  nlohmann::json out = nlohmann::json::object();
  out["files"] = nlohmann::json::object();
  for (const auto& [path, text] : files) out["files"][path] = text;
  return out;
}

Result<std::uint64_t> workspace_bytes_estimate(const fs::path& root) {
  const UniqueFd workspace(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!workspace) return 0;
  std::uint64_t total = 0;
  const std::uint64_t limit = workspace::file_memory_limit();
  // What the snapshot leaves out by its listing is not counted, nor a file
  // it leaves out as too large to hold.
  const TreeWalkOptions options{
      .skipped_folders = {".varnex"}, .stop_at_mounts = true, .pass_over_unreadable = true};
  auto walked = walk_tree_choosing_at(workspace.get(), root, options, [&](const TreeEntry& entry) -> Result<TreeStep> {
    if (entry.is_mount || workspace::left_out_by_listing(entry)) return TreeStep::leave_out;
    struct stat st {};
    if (entry.type != fs::file_type::regular ||
        ::fstatat(entry.folder_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return TreeStep::go_on;
    }
    const auto bytes = static_cast<std::uint64_t>(st.st_size);
    if (bytes <= limit) total += bytes;
    return TreeStep::go_on;
  });
  if (!walked) return fail(walked.error());
  return total;
}

bool left_out_of_snapshot(std::string_view path) {
  if (path == "BRIEF.md") return true;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == ".varnex") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace varnex::sync
