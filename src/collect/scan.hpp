// The walk of a project folder for collection: breadth first, never through
// a link, pruning dependency, build, editor and AI tool folders, coverage
// reports, folders excluded by the ignore rules, folders that resolve outside
// the project or are a mount's root, and folders nested too deeply. Every file of an entered folder
// is listed with its size; ignore rules prune folders only.
//
// Pure functions of the disk; any thread. A scan blocks for as long as the
// walk takes, so callers run it on the blocking pool.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/collect_forms.hpp"

namespace varnex::collect {

inline constexpr std::size_t kCollectMaxEntries = 50'000;
inline constexpr std::size_t kCollectMaxDepth = 40;

// Folder names never entered, compared whole and case-sensitively.
std::span<const std::string_view> excluded_folder_names();

// A name of excluded_folder_names(), one beginning with ".next-" or
// "cmake-build-", or (only beside an entry named "Cargo.toml") one beginning
// with "target-".
bool is_excluded_folder(std::string_view name, bool beside_cargo_toml);

// Folders of AI coding tools (ASCII case ignored).
bool is_ai_tool_folder(std::string_view name);
// Transcript files of AI coding tools (ASCII case ignored).
bool is_ai_transcript_file(std::string_view name);
// A "/"-separated relative path inside an AI tool folder, or naming a
// transcript file. The packer uses it as well.
bool is_ai_transcript_path(std::string_view path);

// Whether a folder named "coverage" holds a generated coverage report,
// judged by the names of the files directly in it (taken in UTF-16 order, so
// the verdict does not depend on the file system's listing order). A folder
// that cannot be listed counts as empty: not a report.
bool is_coverage_report_folder(const std::filesystem::path& folder);

struct ScanLists {
  std::vector<ScanFile> files;
  std::vector<SkippedFile> skipped;
  std::vector<std::string> attribute_paths;
};

struct ScanError {
  // Io: a folder could not be opened or listed for want of descriptors or
  // memory (`error`), which says nothing of the folder itself.
  enum class Kind { RootRefused, TooManyEntries, Io };
  Kind kind;
  std::string message;
  int error = 0;
};

struct ScanOptions {
  // Tests: called with a folder's path below the root just before the walk
  // opens it (on a helper thread), to change the tree at that step.
  std::function<void(const std::string& relative)> before_entering{};
  // Tests: opens the project folder in place of open(2) (a descriptor, or
  // -1 with errno set), to fail the open as the system would.
  std::function<int(const char* path, int flags)> open_root{};
};

// Walks `root` (the project folder's resolved real path). Fails, with no
// partial answer, when any folder of the walk cannot be listed or more than
// `max_entries` entries are met; a folder with more than `max_depth` parts
// is reported, not entered.
std::expected<ScanLists, ScanError> scan_project(const std::filesystem::path& root, std::size_t max_entries,
                                                 std::size_t max_depth, const ScanOptions& options = {});

}  // namespace varnex::collect
