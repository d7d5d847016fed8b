#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "git_state/detail/file_read.hpp"
#include "git_state/detail/index.hpp"
#include "util/relative_path.hpp"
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

}  // namespace

std::string git_object_id(std::string_view content, ObjectFormat format) {
  return blob_id(format == ObjectFormat::Sha256 ? DigestAlgorithm::Sha256 : DigestAlgorithm::Sha1, content);
}

std::unordered_set<std::string> tracked_paths(const std::vector<IndexEntry>& entries) {
  std::unordered_set<std::string> paths;
  paths.reserve(entries.size());
  for (const IndexEntry& entry : entries) {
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

bool needs_disk(const IndexEntry& entry) {
  return entry.stage == 0 && (entry.mode & 0xF000) == 0x8000 && !entry.assume_valid && !entry.skip_worktree;
}

}  // namespace

std::expected<std::uint64_t, std::string> compare_tracked_files(const CompareInput& input) {
  using Fail = std::unexpected<std::string>;
  const std::string prefix = input.subdir.empty() ? std::string() : std::string(input.subdir) + "/";
  std::vector<const IndexEntry*> candidates;
  for (const IndexEntry& entry : input.entries) {
    if (entry.path.starts_with(prefix)) candidates.push_back(&entry);
  }
  if (candidates.size() > kCompareMaxTrackedFiles) return Fail("too many tracked files to compare");

  // The status of every file first, side by side (git's own status does
  // the same); the verdicts then follow the index's order, so a refusal is
  // the one an entry-by-entry comparison would meet first.
  const std::size_t threads = io_batch_threads();
  std::vector<OnDisk> disk(candidates.size());
  parallel_for(candidates.size(), threads, [&](std::size_t i) {
    const IndexEntry& entry = *candidates[i];
    if (!needs_disk(entry)) return;
    if (!is_safe_relative_path(entry.path)) {
      disk[i].state = OnDisk::State::Unsafe;
      return;
    }
    struct stat st {};
    // Gone, a folder, a link or anything else that is not a regular file is
    // a change, and is never opened.
    if (!lstat_entry(join_relative_path(input.worktree, entry.path), st) || !S_ISREG(st.st_mode)) {
      disk[i].state = OnDisk::State::NotRegular;
      return;
    }
    disk[i] = OnDisk{OnDisk::State::Regular, static_cast<std::uint64_t>(st.st_size), st.st_mtim};
  });

  std::uint64_t modified = 0;
  std::uint64_t hashed = 0;
  std::vector<std::size_t> to_hash;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const IndexEntry& entry = *candidates[i];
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
  parallel_for(to_hash.size(), threads, [&](std::size_t k) {
    const IndexEntry& entry = *candidates[to_hash[k]];
    BoundedRead read =
        read_bounded_file(join_relative_path(input.worktree, entry.path), disk[to_hash[k]].size, FinalLink::Refuse);
    if (read.status != BoundedReadStatus::Read) return;
    if (git_object_id(read.bytes, input.format) == entry.object_id ||
        (input.line_endings && git_object_id(without_cr_before_lf(read.bytes), input.format) == entry.object_id)) {
      verdicts[k] = Hashed::Same;
    }
  });
  for (const Hashed verdict : verdicts) {
    if (verdict == Hashed::Changed) ++modified;
  }
  return modified;
}

}  // namespace varnex::git_state::detail
