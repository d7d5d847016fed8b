#include "sync/workspace_snapshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "util/file_batch_read.hpp"
#include "util/file_read.hpp"
#include "util/file_tree.hpp"
#include "util/parallel_for.hpp"
#include "util/unicode.hpp"
#include "workspace/workspace_path.hpp"

namespace varnex::sync {
namespace fs = std::filesystem;

namespace {

AppError cannot_snapshot(std::string_view path, std::string_view reason) {
  return AppError::io(fmt::format("cannot snapshot {}: {}", path, reason));
}

bool is_special_file(fs::file_type type) {
  return type == fs::file_type::fifo || type == fs::file_type::socket || type == fs::file_type::block ||
         type == fs::file_type::character;
}

// What one entry gives the snapshot: a pair, nothing (left out), or the
// failure that ends it.
struct EntrySnapshot {
  std::optional<std::pair<std::string, std::string>> pair;
  std::optional<AppError> failure;
};

// A listed entry, kept as plain text: the snapshot needs no path parts.
struct ListedFile {
  std::string path;      // as the walk reached it
  std::size_t name_at;   // where its last part begins
  bool is_link;
  fs::file_type type;
};

// `folder_fd`: the entry's folder opened, or -1 to look the entry up by its
// whole path. `text`: the file's text when a batch read took it whole.
EntrySnapshot snapshot_file(const fs::path& root, const ListedFile& entry, std::string relative, int folder_fd,
                            std::optional<std::string> text) {
  // A lossy name would name no file when written back, and two such names
  // would collapse into one path.
  if (!is_valid_utf8(relative)) return {{}, cannot_snapshot(utf8_lossy(relative), "the file name is not valid UTF-8")};
  if (relative == "BRIEF.md") return {};
  if (entry.is_link) {
    std::error_code ec;
    if (auto inside = workspace::check_stays_inside(root, fs::weakly_canonical(fs::path(entry.path), ec)); !inside) {
      return {{}, inside.error()};
    }
  }
  // Never opened: opening a FIFO waits for a writer that may never come.
  if (is_special_file(entry.type)) return {};
  if (!text) {
    auto read = folder_fd >= 0 ? read_regular_file_at(folder_fd, entry.path.c_str() + entry.name_at)
                               : read_regular_file(entry.path);
    if (!read) return {{}, cannot_snapshot(relative, read.error().text())};
    if (!*read) return {};  // turned into a FIFO or a device since the listing
    text = std::move(**read);
  }
  if (!is_valid_utf8(*text)) return {{}, cannot_snapshot(relative, "stream did not contain valid UTF-8")};
  return {std::pair(std::move(relative), std::move(*text)), std::nullopt};
}

// The listed files' folders, each opened once, so that a file's open looks
// up its own name only instead of every folder from the root down.
class ListedFolders {
 public:
  ListedFolders() = default;
  ListedFolders(ListedFolders&& other) noexcept
      : index_(std::move(other.index_)), fds_(std::exchange(other.fds_, {})) {}
  ListedFolders& operator=(ListedFolders&&) = delete;
  ~ListedFolders() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  // The index of `folder`, opened on first sight. A folder that cannot be
  // opened gets -1: its files are then looked up by their whole paths and
  // fail (or not) as they would have.
  std::size_t add(std::string_view folder) {
    auto [at, added] = index_.try_emplace(std::string(folder), fds_.size());
    if (added) fds_.push_back(::open(at->first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return at->second;
  }
  int fd(std::size_t index) const { return fds_[index]; }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<int> fds_;
};

struct Listing {
  std::vector<ListedFile> entries;
  std::vector<std::string> relative;  // of each entry, with "/"
  std::vector<std::size_t> folder;    // of each entry, in `folders`
  ListedFolders folders;
  Result<void> walked;
};

Listing list_workspace(const fs::path& root) {
  Listing listing;
  listing.walked = walk_tree(root, {.skipped_folders = {".varnex"}, .enter_linked_folders = true},
                             [&](const TreeEntry& entry) -> Result<void> {
                               const std::string& path = entry.path.native();
                               const std::size_t name_at = path.rfind('/') + 1;
                               listing.entries.push_back({path, name_at, entry.is_link, entry.type});
                               listing.relative.push_back(entry.relative.generic_string());
                               listing.folder.push_back(
                                   listing.folders.add(std::string_view(path).substr(0, name_at)));
                               return {};
                             });
  return listing;
}

// Whether a batch read may take the entry: a plain file the listing named,
// in a folder that opened. Links and the rest go the checked way alone.
bool batch_readable(const ListedFile& entry, int folder_fd, std::string_view relative) {
  return folder_fd >= 0 && !entry.is_link && entry.type == fs::file_type::regular && relative != "BRIEF.md";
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

// Reads the listed files side by side and hands each one's outcome to
// `take` on the calling thread, in the order `order` gives, as soon as it
// and all before it are read: a caller that consumes them in a fixed order
// (a digest) works while later files are still being read. Each thread
// takes the next batch of files and reads what it can of it with one
// system call; the calling thread reads too whenever the next one is not
// in yet.
template <typename Take>
void read_in_order(const fs::path& root, Listing& listing, const std::vector<std::size_t>& order, Take&& take) {
  constexpr std::size_t kBatch = FileBatchReader::kBatch;
  const std::size_t count = order.size();
  std::vector<EntrySnapshot> taken(count);
  std::vector<std::exception_ptr> thrown(count);
  const auto done = std::make_unique<std::atomic<bool>[]>(count);
  std::atomic<std::size_t> next{0};
  auto read_next = [&](ThreadReader& reader) -> bool {
    const std::size_t first = next.fetch_add(kBatch, std::memory_order_relaxed);
    if (first >= count) return false;
    const std::size_t end = std::min(count, first + kBatch);
    std::array<std::optional<std::string>, kBatch> texts;
    try {
      std::array<FileInFolder, kBatch> files;
      std::array<std::size_t, kBatch> at;  // of each of `files` in the batch
      std::size_t asked = 0;
      for (std::size_t k = first; k < end; ++k) {
        const std::size_t i = order[k];
        const int fd = listing.folders.fd(listing.folder[i]);
        if (!batch_readable(listing.entries[i], fd, listing.relative[i])) continue;
        files[asked] = {fd, listing.entries[i].path.c_str() + listing.entries[i].name_at};
        at[asked++] = k - first;
      }
      if (FileBatchReader* batch = asked > 0 ? reader.get() : nullptr; batch != nullptr) {
        std::array<std::optional<std::string>, kBatch> read;
        batch->read(std::span(files.data(), asked), std::span(read.data(), asked));
        for (std::size_t j = 0; j < asked; ++j) texts[at[j]] = std::move(read[j]);
      }
    } catch (...) {
      // Whatever the batch read did not hand over is read the checked way.
    }
    for (std::size_t k = first; k < end; ++k) {
      try {
        const std::size_t i = order[k];
        taken[k] = snapshot_file(root, listing.entries[i], std::move(listing.relative[i]),
                                 listing.folders.fd(listing.folder[i]), std::move(texts[k - first]));
      } catch (...) {
        thrown[k] = std::current_exception();
        next.store(count, std::memory_order_relaxed);  // the others stop early
      }
      done[k].store(true, std::memory_order_release);
      done[k].notify_one();
    }
    return true;
  };
  std::exception_ptr failure;
  {
    std::vector<std::jthread> helpers;
    const std::size_t threads = std::min(io_batch_threads(), (count + kBatch - 1) / kBatch);
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back([&] {
        ThreadReader reader;
        while (read_next(reader)) {
        }
      });
    ThreadReader reader;
    for (std::size_t k = 0; k < count && !failure; ++k) {
      while (!done[k].load(std::memory_order_acquire)) {
        if (!read_next(reader)) done[k].wait(false, std::memory_order_acquire);
      }
      if (thrown[k]) {
        failure = thrown[k];
        break;
      }
      take(order[k], taken[k]);
    }
  }  // the helpers finish what they took before anything is thrown on
  if (failure) std::rethrow_exception(failure);
}

// The snapshot handed to `take` in `order`; pairs stop at the first failure
// in that order, and what is reported is the first failure in listing order,
// the one a walk that read as it went would meet.
template <typename Take>
Result<void> take_snapshot(const fs::path& root, Listing& listing, const std::vector<std::size_t>& order,
                           Take&& take) {
  std::optional<std::size_t> failed_at;  // listing index
  std::optional<AppError> failure;
  read_in_order(root, listing, order, [&](std::size_t i, EntrySnapshot& one) {
    if (one.failure) {
      if (!failed_at || i < *failed_at) {
        failed_at = i;
        failure = std::move(one.failure);
      }
    } else if (one.pair && !failed_at) {
      take(std::move(one.pair->first), std::move(one.pair->second));
    }
  });
  if (failure) return fail(std::move(*failure));
  return listing.walked;
}

std::vector<std::size_t> listing_order(const Listing& listing) {
  std::vector<std::size_t> order(listing.entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  return order;
}

// Byte by byte (std::string compares as unsigned char), a prefix first.
std::vector<std::size_t> path_order(const Listing& listing) {
  std::vector<std::size_t> order = listing_order(listing);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return listing.relative[a] < listing.relative[b]; });
  return order;
}

}  // namespace

Result<void> snapshot_workspace_files(const fs::path& root, FilePairs& out) {
  // The listing first, then the files read side by side: the reads are
  // system calls that the kernel serves in parallel.
  Listing listing = list_workspace(root);
  return take_snapshot(root, listing, listing_order(listing),
                       [&](std::string path, std::string text) { out.emplace_back(std::move(path), std::move(text)); });
}

Result<void> visit_sorted_workspace_snapshot(const fs::path& root, const SnapshotVisit& visit) {
  Listing listing = list_workspace(root);
  return take_snapshot(root, listing, path_order(listing), visit);
}

Result<FilePairs> sorted_workspace_snapshot(const fs::path& root) {
  FilePairs files;
  auto taken = visit_sorted_workspace_snapshot(
      root, [&](std::string path, std::string text) { files.emplace_back(std::move(path), std::move(text)); });
  if (!taken) return fail(taken.error());
  return files;
}

nlohmann::json build_files_snapshot(const std::vector<std::pair<std::string, std::string>>& files) {
  nlohmann::json out = nlohmann::json::object();
  out["files"] = nlohmann::json::object();
  for (const auto& [path, text] : files) out["files"][path] = text;
  return out;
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
