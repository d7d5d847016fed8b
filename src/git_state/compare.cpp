#include <sys/stat.h>

#include <string>

#include "git_state/detail/file_read.hpp"
#include "git_state/detail/index.hpp"
#include "util/relative_path.hpp"
#include "util/digest.hpp"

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

std::expected<std::uint64_t, std::string> compare_tracked_files(const CompareInput& input) {
  using Fail = std::unexpected<std::string>;
  const std::string prefix = input.subdir.empty() ? std::string() : std::string(input.subdir) + "/";
  std::vector<const IndexEntry*> candidates;
  for (const IndexEntry& entry : input.entries) {
    if (entry.path.starts_with(prefix)) candidates.push_back(&entry);
  }
  if (candidates.size() > kCompareMaxTrackedFiles) return Fail("too many tracked files to compare");

  std::uint64_t modified = 0;
  std::uint64_t hashed = 0;
  for (const IndexEntry* candidate : candidates) {
    const IndexEntry& entry = *candidate;
    if (entry.stage != 0) {
      ++modified;
      continue;
    }
    if ((entry.mode & 0xF000) != 0x8000) continue;
    if (entry.assume_valid || entry.skip_worktree) continue;
    if (!is_safe_relative_path(entry.path)) return Fail("index contains a path that is not safe to read");

    const std::filesystem::path file = join_relative_path(input.worktree, entry.path);
    struct stat st {};
    // Gone, a folder, a link or anything else that is not a regular file is
    // a change, and is never opened.
    if (!lstat_entry(file, st) || !S_ISREG(st.st_mode)) {
      ++modified;
      continue;
    }
    const auto disk_size = static_cast<std::uint64_t>(st.st_size);
    const bool same_size = static_cast<std::uint32_t>(disk_size) == entry.size;
    const bool same_time = st.st_mtim.tv_sec >= 0 &&
                           st.st_mtim.tv_sec == static_cast<std::int64_t>(entry.mtime_seconds) &&
                           st.st_mtim.tv_nsec == static_cast<long>(entry.mtime_nanoseconds);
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
    BoundedRead read = read_bounded_file(file, disk_size, FinalLink::Refuse);
    if (read.status != BoundedReadStatus::Read) {
      ++modified;
      continue;
    }
    if (git_object_id(read.bytes, input.format) == entry.object_id) continue;
    if (input.line_endings && git_object_id(without_cr_before_lf(read.bytes), input.format) == entry.object_id) {
      continue;
    }
    ++modified;
  }
  return modified;
}

}  // namespace varnex::git_state::detail
