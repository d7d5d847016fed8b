/*
 * Finds the repository that holds a folder and works out its paths, without running git.
 * find_git_dir climbs to the nearest .git entry and yields a location, a refusal or nothing;
 * common_git_dir then takes that location to the folder that linked worktrees share. Both read
 * their pointer files through read_small_text_file and resolve the path found there with
 * resolve_git_path.
 */
#include "git_state/detail/repository.hpp"

#include <sys/stat.h>

#include <vector>

#include "files/file_kind.hpp"
#include "files/file_read.hpp"
#include "util/unicode.hpp"

namespace varnex::git_state::detail {

namespace fs = std::filesystem;

std::string_view layout_name(Layout layout) {
  switch (layout) {
    case Layout::Standard: return "standard";
    case Layout::Gitfile: return "gitfile";
    case Layout::Worktree: return "worktree";
  }
  return "standard";
}

// Missing, too large, a link or not a regular file: all give nothing, so callers that need the
// cause must look at the entry themselves.
std::optional<std::string> read_small_text_file(const fs::path& path) {
  BoundedRead read = read_bounded_file(path, kTextFileMaxBytes, FinalLink::Refuse);
  if (read.status != BoundedReadStatus::Read) return std::nullopt;
  return utf8_lossy(read.bytes);
}

// Works on the text alone, without touching the disk. With base "/w/.git/worktrees/x", the text
// "../.." drops two parts and gives "/w/.git"; an absolute text ignores the base.
fs::path resolve_git_path(const fs::path& base, std::string_view text) {
  const fs::path given{std::string(text)};
  const fs::path joined = given.is_absolute() ? given : base / given;
  fs::path out = joined.root_path();
  std::vector<fs::path> parts;
  for (const fs::path& part : joined.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." beyond the root is dropped, as the root is kept apart from the parts.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  for (const fs::path& part : parts) out /= part;
  return out;
}

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      // The piece after the last newline is kept even when empty, so the result holds at least one
      // line.
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// The repository a .git file names, or nothing when it has no usable line.
std::optional<std::string> gitdir_line(std::string_view text) {
  for (std::string_view line : split_lines(text)) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The marker is 7 characters long. A line with nothing after it is passed over, and a later
    // one may still serve.
    if (!line.starts_with("gitdir:")) continue;
    std::string_view rest = trim_unicode_white_space(line.substr(7));
    if (!rest.empty()) return std::string(rest);
  }
  return std::nullopt;
}

}  // namespace

// The nearest .git entry decides: once one is found, the climb ends, even if the outcome is a
// refusal.
Discovery find_git_dir(const fs::path& folder) {
  fs::path current = folder;
  for (std::size_t level = 0; level < kDiscoveryMaxLevels; ++level) {
    const fs::path dot_git = current / ".git";
    struct stat st {};
    if (lstat_entry(dot_git, st)) {
      // Tested first, since lstat reports the link itself and not the folder it may lead to.
      if (S_ISLNK(st.st_mode)) return DiscoveryRefusal{"symlinked_git_dir", ".git is a link; links are not followed."};
      if (S_ISDIR(st.st_mode)) return GitLocation{current, dot_git, Layout::Standard};
      const std::string text = read_small_text_file(dot_git).value_or(std::string());
      const std::optional<std::string> named = gitdir_line(text);
      if (!named) return DiscoveryRefusal{"gitfile_unreadable", ".git is a file without a gitdir line."};
      // A relative gitdir counts from the folder that holds the .git file, not from the folder the
      // search began in.
      fs::path git_dir = resolve_git_path(current, *named);
      struct stat head {};
      if (!lstat_entry(git_dir / "HEAD", head)) {
        return DiscoveryRefusal{"gitfile_target_missing", "The gitdir named by the .git file was not found."};
      }
      struct stat common {};
      // Git writes a commondir file into a linked worktree's git directory; without it, as in a
      // submodule, the directory stands alone.
      const Layout layout = lstat_entry(git_dir / "commondir", common) ? Layout::Worktree : Layout::Gitfile;
      return GitLocation{current, std::move(git_dir), layout};
    }
    fs::path parent = current.parent_path();
    // The parent of "/" is "/" itself, so without this test the loop would repeat the root until
    // the level limit.
    if (parent.empty() || parent == current) break;
    current = std::move(parent);
  }
  return std::monostate{};
}

fs::path common_git_dir(const GitLocation& location) {
  const std::optional<std::string> text = read_small_text_file(location.git_dir / "commondir");
  if (text) {
    const std::string_view named = trim_unicode_white_space(*text);
    // The text is often relative, such as "../..", and counts from git_dir.
    if (!named.empty()) return resolve_git_path(location.git_dir, named);
  }
  return location.git_dir;
}

}  // namespace varnex::git_state::detail
