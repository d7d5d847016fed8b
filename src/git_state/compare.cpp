#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/file_read.hpp"
#include "git_state/detail/index.hpp"
#include "files/folder_listing.hpp"
#include "files/relative_path.hpp"
#include "util/digest.hpp"
#include "util/parallel_for.hpp"

namespace varnex::git_state::detail {

namespace {

std::string blob_id(DigestAlgorithm algorithm, std::string_view content) {
  Digest h(algorithm);
  h.update("blob ");
  h.update(std::to_string(content.size()));
  h.update(std::string_view("\0", 1));
  h.update(content);
  return h.finish_hex();
}

std::string without_cr_before_lf(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    out.push_back(content[i]);
  }
  return out;
}

enum class Verdict : std::uint8_t { Unchanged, Modified };

// The threads that look at and hash the files: io_batch_threads' most,
// whatever the cores. The work is the kernel's lookups, one call after
// another; with only as many threads as cores, a busy machine that takes a
// core from one of them for a while halves the pace, where more threads keep
// the cores busy at the same processor time (bench_git_state on two busy
// cores: 0.94x git's elapsed time with two threads, 0.62x with four, 0.77x
// its processor time with either). git's status runs this step on up to 20
// threads whatever the cores.
constexpr std::size_t kCompareThreads = 4;

}  // namespace

std::string git_object_id(std::string_view content, ObjectFormat format) {
  return blob_id(format == ObjectFormat::Sha256 ? DigestAlgorithm::Sha256 : DigestAlgorithm::Sha1, content);
}

std::unordered_set<std::string_view> tracked_paths(std::span<const IndexRecord> entries) {
  std::unordered_set<std::string_view> paths;
  paths.reserve(entries.size());
  for (const IndexRecord& entry : entries) {
    if (entry.stage == 0) paths.insert(entry.path);
  }
  return paths;
}

namespace {

// What the comparison needs of one candidate's file on disk, taken for all
// candidates side by side before any is judged.
struct OnDisk {
  enum class State : std::uint8_t { NotLooked, Unsafe, NotRegular, Regular } state = State::NotLooked;
  std::uint64_t size = 0;
  struct timespec mtime {};
};

// What reading a file to hash it found.
enum class Hashed : std::uint8_t { Same, Changed };

bool needs_disk(const IndexRecord& entry) {
  return entry.stage == 0 && (entry.mode & 0xF000) == 0x8000 && !entry.assume_valid && !entry.skip_worktree;
}

// The folders on the way to the files of consecutive entries, each opened
// relative to the one above it and never through a link, and kept open
// while the next entry shares them: the index is sorted, so a folder's files
// follow one another and each folder is opened about once. A lookup by whole
// path walks every component again for every file, which is most of its cost.
class ParentFolders {
 public:
  explicit ParentFolders(int root_fd) : root_fd_(root_fd) {}

  // The open folder that holds the last component of `path` (a safe relative
  // path, below the root), or -1 when a folder on the way is gone, no folder
  // or a link. `path` must outlive the next call: its components are kept.
  int holding(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    std::size_t depth = 0;
    while (!rest.empty()) {
      const std::size_t cut = rest.find('/');
      const std::string_view name = rest.substr(0, cut);
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
      if (depth < open_.size() && open_[depth].name == name) {
        if (!open_[depth].fd) return -1;  // this folder could not be opened for the entry before
        ++depth;
        continue;
      }
      open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(depth), open_.end());
      open_.push_back({name, open_name(depth == 0 ? root_fd_ : open_[depth - 1].fd.get(), name)});
      if (!open_.back().fd) return -1;
      ++depth;
    }
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(depth), open_.end());
    return depth == 0 ? root_fd_ : open_[depth - 1].fd.get();
  }

 private:
  struct Level {
    std::string_view name;
    UniqueFd fd;  // not open: the folder could not be opened
  };

  static UniqueFd open_name(int dir_fd, std::string_view name) {
    // A component longer than any name the system allows fails as the
    // lookup by whole path would, without being copied anywhere.
    char buffer[NAME_MAX + 1];
    if (name.size() > NAME_MAX) return UniqueFd();
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    auto opened = open_folder_for_lookup_at(dir_fd, buffer);
    return opened ? std::move(*opened) : UniqueFd();
  }

  int root_fd_;
  std::vector<Level> open_;  // outermost first
};

// The last component of a record's path, as the NUL-terminated tail of its
// text.
const char* last_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return path.data() + (slash == std::string_view::npos ? 0 : slash + 1);
}

// Whether raw object id bytes are those the lower-case hexadecimal text names.
bool same_object_id(std::string_view raw, std::string_view hex) {
  constexpr char kDigits[] = "0123456789abcdef";
  if (raw.empty() || hex.size() != raw.size() * 2) return false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    if (hex[2 * i] != kDigits[byte >> 4] || hex[2 * i + 1] != kDigits[byte & 0xF]) return false;
  }
  return true;
}

// A lower-case hexadecimal digit's value, else -1 (upper case included:
// git_object_id never writes it, so such an id matches nothing).
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Runs fn(folders, i) for every i in [0, count), in runs of consecutive
// indices that share one ParentFolders, the runs spread over the threads.
template <typename F>
void for_each_with_parents(std::size_t count, std::size_t threads, int root_fd, F&& fn) {
  constexpr std::size_t kRun = 256;
  parallel_for((count + kRun - 1) / kRun, threads, [&](std::size_t run) {
    ParentFolders folders(root_fd);
    const std::size_t end = std::min(count, (run + 1) * kRun);
    for (std::size_t i = run * kRun; i < end; ++i) fn(folders, i);
  });
}

}  // namespace

std::expected<std::uint64_t, std::string> compare_tracked_files(const CompareInput& input) {
  // As records: the paths are the entries' own NUL-terminated text, and an
  // id that is not the lower-case hexadecimal of H bytes matches nothing, as
  // it equals no git_object_id.
  const std::size_t h = object_id_bytes(input.format);
  std::string ids(input.entries.size() * h, '\0');
  std::vector<IndexRecord> records(input.entries.size());
  for (std::size_t i = 0; i < input.entries.size(); ++i) {
    const IndexEntry& entry = input.entries[i];
    IndexRecord& record = records[i];
    record.path = entry.path;
    record.mode = entry.mode;
    record.size = entry.size;
    record.mtime_seconds = entry.mtime_seconds;
    record.mtime_nanoseconds = entry.mtime_nanoseconds;
    record.stage = entry.stage;
    record.assume_valid = entry.assume_valid;
    record.skip_worktree = entry.skip_worktree;
    bool is_id = entry.object_id.size() == 2 * h;
    for (std::size_t k = 0; is_id && k < h; ++k) {
      const int high = hex_digit(entry.object_id[2 * k]);
      const int low = hex_digit(entry.object_id[2 * k + 1]);
      is_id = high >= 0 && low >= 0;
      if (is_id) ids[i * h + k] = static_cast<char>((high << 4) | low);
    }
    if (is_id) record.object_id = std::string_view(ids).substr(i * h, h);
  }
  return compare_tracked_records({input.worktree, records, input.subdir, input.format, input.line_endings,
                                  input.index_mtime_seconds});
}

std::expected<std::uint64_t, std::string> compare_tracked_records(const CompareRecordsInput& input) {
  using Fail = std::unexpected<std::string>;
  const std::string prefix = input.subdir.empty() ? std::string() : std::string(input.subdir) + "/";
  std::vector<const IndexRecord*> candidates;
  candidates.reserve(input.entries.size());
  for (const IndexRecord& entry : input.entries) {
    if (entry.path.starts_with(prefix)) candidates.push_back(&entry);
  }
  if (candidates.size() > kCompareMaxTrackedFiles) return Fail("too many tracked files to compare");

  // The status of every file first, side by side (git's own status does
  // the same); the verdicts then follow the index's order, so a refusal is
  // the one an entry-by-entry comparison would meet first. Every look starts
  // at the project folder, opened once (through any link on the way to it,
  // as a lookup by its path goes), and goes down without following links.
  const std::size_t threads = kCompareThreads;
  const UniqueFd project(::open(join_relative_path(input.worktree, input.subdir).c_str(),
                                O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::vector<OnDisk> disk(candidates.size());
  for_each_with_parents(candidates.size(), threads, project.get(), [&](ParentFolders& folders, std::size_t i) {
    const IndexRecord& entry = *candidates[i];
    if (!needs_disk(entry)) return;
    if (!is_safe_relative_path(entry.path)) {
      disk[i].state = OnDisk::State::Unsafe;
      return;
    }
    // Gone, a folder, a link or anything else that is not a regular file is
    // a change, and is never opened; so is a file behind a folder on the way
    // that is gone, no folder or a link.
    const std::string_view below = entry.path.substr(prefix.size());
    const int holder = project ? folders.holding(below) : -1;
    struct stat st {};
    if (holder < 0 || ::fstatat(holder, last_name(entry.path), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      disk[i].state = OnDisk::State::NotRegular;
      return;
    }
    disk[i] = OnDisk{OnDisk::State::Regular, static_cast<std::uint64_t>(st.st_size), st.st_mtim};
  });

  std::uint64_t modified = 0;
  std::uint64_t hashed = 0;
  std::vector<std::size_t> to_hash;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const IndexRecord& entry = *candidates[i];
    if (entry.stage != 0) {
      ++modified;
      continue;
    }
    if (!needs_disk(entry)) continue;
    if (disk[i].state == OnDisk::State::Unsafe) return Fail("index contains a path that is not safe to read");
    if (disk[i].state != OnDisk::State::Regular) {
      ++modified;
      continue;
    }
    const std::uint64_t disk_size = disk[i].size;
    const bool same_size = static_cast<std::uint32_t>(disk_size) == entry.size;
    const bool same_time = disk[i].mtime.tv_sec >= 0 &&
                           disk[i].mtime.tv_sec == static_cast<std::int64_t>(entry.mtime_seconds) &&
                           disk[i].mtime.tv_nsec == static_cast<long>(entry.mtime_nanoseconds);
    // An entry written in the index's own second may have been edited within
    // it without a visible change of time; its content decides.
    const bool racy = input.index_mtime_seconds > 0 &&
                      static_cast<std::int64_t>(entry.mtime_seconds) >= input.index_mtime_seconds;
    if (same_size && same_time && !racy) continue;
    // A recorded size of 0 is how git marks such an entry when it writes the
    // index again; it says nothing about the file's real size.
    const bool smudged = entry.size == 0 && disk_size != 0;
    if (!same_size && !input.line_endings && !smudged) {
      ++modified;
      continue;
    }
    hashed += disk_size;
    if (hashed > kCompareMaxHashedBytes) return Fail("too many bytes to hash");
    to_hash.push_back(i);
  }

  std::vector<Hashed> verdicts(to_hash.size(), Hashed::Changed);
  for_each_with_parents(to_hash.size(), threads, project.get(), [&](ParentFolders& folders, std::size_t k) {
    const IndexRecord& entry = *candidates[to_hash[k]];
    const int holder = folders.holding(entry.path.substr(prefix.size()));
    if (holder < 0) return;
    BoundedRead read = read_bounded_file_at(holder, last_name(entry.path), disk[to_hash[k]].size, FinalLink::Refuse);
    if (read.status != BoundedReadStatus::Read) return;
    if (same_object_id(entry.object_id, git_object_id(read.bytes, input.format)) ||
        (input.line_endings &&
         same_object_id(entry.object_id, git_object_id(without_cr_before_lf(read.bytes), input.format)))) {
      verdicts[k] = Hashed::Same;
    }
  });
  for (const Hashed verdict : verdicts) {
    if (verdict == Hashed::Changed) ++modified;
  }
  return modified;
}

}  // namespace varnex::git_state::detail
