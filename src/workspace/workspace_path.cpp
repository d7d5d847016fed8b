#include "workspace/workspace_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "util/atomic_file.hpp"
#include "util/folder_listing.hpp"

namespace varnex::workspace {
namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

Result<std::string> normal_workspace_path(std::string_view path) {
  if (path.empty() || is_separator(path.front())) return fail(AppError::path_escape());
  if (path.find(':') != std::string_view::npos || path.find("..") != std::string_view::npos ||
      path.find('\0') != std::string_view::npos) {
    return fail(AppError::path_escape());
  }
  std::string out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    auto part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  if (out.empty()) return fail(AppError::io(std::string(path) + " names the workspace folder itself, not a file"));
  return out;
}

bool is_state_path(std::string_view normal) { return normal.substr(0, normal.find('/')) == ".varnex"; }

Result<std::string> check_workspace_path(std::string_view path) {
  auto normal = normal_workspace_path(path);
  if (!normal) return normal;
  if (is_state_path(*normal)) return fail(AppError::path_escape());
  return normal;
}

fs::path join_workspace_path(const fs::path& root, std::string_view path) {
  fs::path out = root;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > start) out /= std::string(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

Result<void> check_stays_inside(const fs::path& root, const fs::path& target) {
  std::error_code ec;
  auto real_root = fs::canonical(root, ec);
  if (ec) return fail(io_error_to_app_error(ec));
  auto real_folder = fs::weakly_canonical(target.parent_path(), ec);
  if (ec) return fail(io_error_to_app_error(ec));
  if (!is_within(real_folder, real_root)) return fail(AppError::path_escape());
  return {};
}

Result<void> check_write_target(const fs::path& root, std::string_view normal) {
  fs::path at = root;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = normal.find('/', start);
    const std::string part(normal.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    at /= part;
    const std::string shown(normal.substr(0, slash));
    struct stat own {};
    if (::lstat(at.c_str(), &own) != 0) return {};  // the rest is created
    struct stat followed {};
    const bool resolves = ::stat(at.c_str(), &followed) == 0;
    if (slash == std::string_view::npos) {
      if (resolves && S_ISDIR(followed.st_mode)) return fail(AppError::io(shown + " is a folder, not a file"));
      return {};
    }
    if (S_ISLNK(own.st_mode) && !resolves) {
      return fail(AppError::io(shown + " is a link to a folder that does not exist"));
    }
    if (!resolves || !S_ISDIR(followed.st_mode)) return fail(AppError::io(shown + " is a file, not a folder"));
    start = slash + 1;
  }
}

namespace {

// What the atomic writer leaves of a save killed before its rename.
constexpr std::string_view kTempSuffix = ".json.tmp";

}  // namespace

Result<void> replace_workspace_file(const fs::path& root, const fs::path& target, std::string_view bytes) {
  // The temporary file sits hidden in `.varnex`, so a leftover from a crash
  // is never listed or synced; a replaced file keeps its permissions.
  return write_file_atomic(target, bytes, {.temp_folder = root / ".varnex", .keep_mode = true});
}

void remove_leftover_temporaries(const fs::path& root) {
  // `.varnex` is opened from the workspace without following a link, and
  // each leftover removed relative to it: a link there would lead the
  // removal into another folder.
  const FolderFd workspace(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!workspace) return;
  auto state = open_folder_at(workspace.get(), ".varnex");
  if (!state) return;
  auto listed = list_folder_entries(state->get());
  if (!listed) return;
  for (const FolderEntry& entry : *listed) {
    if (!entry.name.ends_with(kTempSuffix)) continue;
    struct stat st {};
    if (::fstatat(state->get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      (void)::unlinkat(state->get(), entry.name.c_str(), 0);
    }
  }
}

}  // namespace varnex::workspace
