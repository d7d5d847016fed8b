/*
 * Turns a ref name into an object id using the loose ref file first and packed-refs second.
 * resolve_ref checks the name, picks the folder it lives in and calls itself for each symbolic
 * ref, so every name in a chain is checked again. A ref found in neither place is an empty result,
 * not an error.
 */
#include "files/relative_path.hpp"
#include "git_state/detail/repository.hpp"
#include "util/ascii.hpp"
#include "util/unicode.hpp"

namespace varnex::git_state::detail {

namespace fs = std::filesystem;

namespace {

// Only names that cannot leave the repository folder are read: no empty,
// "." or ".." part.
bool is_safe_ref_name(std::string_view name) {
  // "refs/" takes five characters, so six demand at least one more after it.
  if (name.size() < 6 || !name.starts_with("refs/")) return false;
  for (char c : name) {
    // Stricter than git: a branch named "fix+1" is refused because of the "+".
    if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != '/' && c != '_') return false;
  }
  return is_safe_relative_path(name);
}

// Linked worktrees keep these refs for themselves; resolve_ref looks for all others in the common
// folder.
bool is_per_worktree(std::string_view name) {
  return name.starts_with("refs/bisect/") || name.starts_with("refs/worktree/") || name.starts_with("refs/rewritten/");
}

std::optional<std::string> packed_ref(const fs::path& common_dir, std::string_view name) {
  const std::optional<std::string> packed = read_small_text_file(common_dir / "packed-refs");
  if (!packed) return std::nullopt;
  std::string_view text = *packed;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    start = nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A "^" line gives the object that the annotated tag above it points to, not a ref of its own.
    if (line.empty() || line[0] == '#' || line[0] == '^') continue;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const std::size_t end = line.find(' ', space + 1);
    const std::string_view ref = line.substr(space + 1, end == std::string_view::npos ? std::string_view::npos : end - space - 1);
    const std::string_view id = line.substr(0, space);
    // A matching name with a malformed id does not end the search; later lines are still tried.
    if (ref == name && is_object_id(id)) return std::string(id);
  }
  return std::nullopt;
}

}  // namespace

RefResolution resolve_ref(const fs::path& git_dir, const fs::path& common_dir, std::string_view name, int depth) {
  // Also ends a cycle, such as two refs that name each other.
  if (depth >= kRefChainMaxDepth) return std::unexpected(std::string("symbolic ref chain too deep"));
  if (!is_safe_ref_name(name)) return std::unexpected(std::string("ref name is not safe to read"));

  const fs::path loose = join_relative_path(is_per_worktree(name) ? git_dir : common_dir, name);

  const std::optional<std::string> text = read_small_text_file(loose);
  if (text) {
    const std::string_view value = trim_unicode_white_space(*text);
    // An empty loose file is treated like a missing one and falls through to packed-refs.
    if (!value.empty()) {
      if (is_object_id(value)) return std::optional<std::string>(std::string(value));
      if (std::optional<std::string> next = parse_symbolic_ref(value)) {
        return resolve_ref(git_dir, common_dir, *next, depth + 1);
      }
      return std::unexpected(std::string("loose ref is unreadable"));
    }
  }
  return packed_ref(common_dir, name);
}

}  // namespace varnex::git_state::detail
