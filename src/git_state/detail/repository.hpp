// The readers of a repository's own files: discovery of the repository that
// holds a folder, its small text files, config values and refs. They never
// write, and never follow a link at the .git entry or at a file they read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace varnex::git_state::detail {

// The starting folder and at most 63 of its ancestors.
inline constexpr std::size_t kDiscoveryMaxLevels = 64;
// A larger repository text file reads as absent.
inline constexpr std::uint64_t kTextFileMaxBytes = 1'048'576;
// Refs are read at depths 0 to 5.
inline constexpr int kRefChainMaxDepth = 6;

enum class Layout : std::uint8_t { Standard, Gitfile, Worktree };
std::string_view layout_name(Layout layout);

struct GitLocation {
  std::filesystem::path worktree;  // the folder holding the .git entry
  std::filesystem::path git_dir;   // the .git folder, or the folder a .git file names
  Layout layout = Layout::Standard;
};

struct DiscoveryRefusal {
  std::string code;
  std::string detail;
};

// Nothing found (monostate), a repository, or a refusal.
using Discovery = std::variant<std::monostate, GitLocation, DiscoveryRefusal>;

Discovery find_git_dir(const std::filesystem::path& folder);

// Where config, packed-refs, info/attributes and the shared refs live.
std::filesystem::path common_git_dir(const GitLocation& location);

// The text of a regular file of at most 1 MiB, not a link, with invalid
// UTF-8 replaced by U+FFFD; nothing otherwise.
std::optional<std::string> read_small_text_file(const std::filesystem::path& path);

// The text as a path against `base` (unless absolute), with "." and ".."
// folded lexically.
std::filesystem::path resolve_git_path(const std::filesystem::path& base, std::string_view text);

// The first non-empty value of `key` in any section, lower-cased.
std::optional<std::string> git_config_value(std::string_view config, std::string_view key);

// The ref a "ref: <name>" text names.
std::optional<std::string> parse_symbolic_ref(std::string_view text);

// 40 or 64 lower-case hexadecimal characters.
bool is_object_id(std::string_view text);

// A commit id, nothing (no such ref), or a failure text.
using RefResolution = std::expected<std::optional<std::string>, std::string>;
RefResolution resolve_ref(const std::filesystem::path& git_dir, const std::filesystem::path& common_dir,
                          std::string_view name, int depth);

// The address with any user name and password before the host removed.
std::string remove_url_credentials(std::string_view url);

}  // namespace varnex::git_state::detail
