// The git index ("DIRC", versions 2 to 4) as far as the comparison needs it,
// and the comparison of the tracked working-tree files with its entries.
// read_git_state takes the scoped form: every entry is walked and checked,
// but only those under the project folder are kept, as views of the index's
// bytes. The whole form (IndexEntry, hexadecimal ids) is the tests' measure
// of the scoped one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace varnex::git_state::detail {

inline constexpr std::uint32_t kIndexMaxEntries = 200'000;
inline constexpr std::size_t kCompareMaxTrackedFiles = 20'000;
inline constexpr std::uint64_t kCompareMaxHashedBytes = 67'108'864;

enum class ObjectFormat : std::uint8_t { Sha1, Sha256 };

constexpr std::size_t object_id_bytes(ObjectFormat format) { return format == ObjectFormat::Sha256 ? 32 : 20; }

// One entry's fields. `Text` owns them in the whole form (IndexEntry: the
// path "/"-separated with invalid UTF-8 replaced by U+FFFD, the id in
// lower-case hexadecimal) and views them in the scoped one (IndexRecord).
template <typename Text>
struct IndexFields {
  Text path;
  Text object_id;
  std::uint32_t mode = 0;
  std::uint32_t size = 0;
  std::uint32_t mtime_seconds = 0;
  std::uint32_t mtime_nanoseconds = 0;
  std::uint8_t stage = 0;
  bool assume_valid = false;
  bool skip_worktree = false;
  bool operator==(const IndexFields&) const = default;
};
using IndexEntry = IndexFields<std::string>;

// The entries in index order, or the reason the index is refused.
std::expected<std::vector<IndexEntry>, std::string> read_git_index(std::string_view bytes, ObjectFormat format);

// One entry as the comparison reads it, nothing of it copied: the path is a
// view of the index's own bytes (or of the reading's text, where it had to be
// rebuilt or its invalid UTF-8 replaced) and is always followed by a NUL
// byte; the object id is its H raw bytes, empty when it can match nothing.
using IndexRecord = IndexFields<std::string_view>;

// The entries of an index whose paths begin with a prefix, in index order.
// The records are views of the index's bytes, which must outlive them, and
// of `text`, which goes with them.
struct ScopedIndex {
  std::vector<IndexRecord> entries;
  std::vector<char> text;  // rebuilt paths, each followed by a NUL
};

// read_git_index's checks over every entry and extension, with the same
// texts, keeping only the entries whose path (as IndexEntry's) begins with
// `prefix`, byte for byte. The others are passed over: no UTF-8 check, no
// copy, no hexadecimal.
std::expected<ScopedIndex, std::string> read_git_index_under(std::string_view bytes, ObjectFormat format,
                                                             std::string_view prefix);

// git's object id of a blob with this content.
std::string git_object_id(std::string_view content, ObjectFormat format);

struct CompareInput {
  const std::filesystem::path& worktree;
  const std::vector<IndexEntry>& entries;
  std::string_view subdir;
  ObjectFormat format = ObjectFormat::Sha1;
  bool line_endings = false;  // CRLF may have been folded on the way in
  // The index file's own modification time in whole seconds: an entry
  // recorded in that second or later may have changed unseen within it.
  // 0: not known (no index file), nothing is taken as racy.
  std::int64_t index_mtime_seconds = 0;
};

// The number of tracked files under `subdir` that differ from the index, or
// the reason they were not compared.
std::expected<std::uint64_t, std::string> compare_tracked_files(const CompareInput& input);

// The same over records (those outside `subdir` are passed over).
struct CompareRecordsInput {
  const std::filesystem::path& worktree;
  std::span<const IndexRecord> entries;
  std::string_view subdir;
  ObjectFormat format = ObjectFormat::Sha1;
  bool line_endings = false;
  std::int64_t index_mtime_seconds = 0;
};
std::expected<std::uint64_t, std::string> compare_tracked_records(const CompareRecordsInput& input);

// The paths of the stage-0 entries, as views of the entries' own text.
std::unordered_set<std::string_view> tracked_paths(std::span<const IndexRecord> entries);

}  // namespace varnex::git_state::detail
