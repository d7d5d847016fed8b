// The git state of a project folder, read from the repository's own files
// without running git and without writing anything: where the repository
// is and how it is laid out, the current branch and commit, whether the
// tracked files under the folder still match the index, and how many of the
// files selected for collection git does not track. Every layout that is
// not read correctly is refused with a coded reason.
//
// Threads: any; everything here reads the disk afresh and keeps no state.
// Run it on the blocking pool: a comparison may hash up to 64 MiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "records/git_reading.hpp"

namespace varnex::git_state {

inline constexpr std::uint64_t kIndexMaxBytes = 268'435'456;

inline constexpr std::string_view kDirtyBasis =
    "Working tree compared with the git index by reading files, without running git. "
    "Staged changes are not compared with HEAD, so a clean result is reported as unknown.";

// The body of collect_git once the project's canonical folder is known:
// keeps the ".gitattributes" entries of `attribute_paths` and reads.
GitReading collect_git_in(const std::filesystem::path& folder, const std::vector<std::string>& selected,
                          const std::vector<std::string>& attribute_paths);

// `folder` is canonical; `selected` and `attribute_paths` are "/"-separated
// and relative to it.
GitReading read_git_state(const std::filesystem::path& folder, const std::vector<std::string>& selected,
                          const std::vector<std::string>& attribute_paths);

// The address of the "origin" remote of the repository holding the folder,
// without a user name or password; nothing when there is none.
std::optional<std::string> parse_git_config(const std::filesystem::path& folder);

// The entries that name a ".gitattributes" file, in order.
std::vector<std::string> keep_gitattributes_paths(const std::vector<std::string>& paths);

// Whether one of the words stands in the text as a whole word (not joined to
// an ASCII letter, digit or "_"); comments count.
bool contains_attribute_word(std::string_view text, std::string_view a, std::string_view b, std::string_view c);

// The selected paths that, after the prefix, the index does not track.
std::uint64_t count_untracked_selected(const std::vector<std::string>& selected,
                                       const std::unordered_set<std::string_view>& tracked, std::string_view prefix);

}  // namespace varnex::git_state
