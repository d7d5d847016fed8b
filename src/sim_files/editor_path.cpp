#include "sim_files/editor_path.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "util/relative_path.hpp"

namespace varnex::sim_files {
namespace {

// Whether `inner` is `outer` or lies below it, compared by component.
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last component of a trailing "/"
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string_view>> split_editor_path(std::string_view path) {
  auto parts = split_safe_relative_path(path);
  if (!parts) return std::nullopt;
  // Windows drops a trailing blank or full stop, so such a name would
  // reach another file there; the editor refuses it everywhere alike.
  const bool trailing = std::any_of(parts->begin(), parts->end(),
                                    [](std::string_view part) { return part.ends_with(' ') || part.ends_with('.'); });
  if (trailing) return std::nullopt;
  return parts;
}

Result<std::filesystem::path> resolve_editor_path(const std::filesystem::path& folder, std::string_view path) {
  const auto parts = split_editor_path(path);
  if (!parts) return fail(AppError::path_escape());

  std::error_code ec;
  const auto canonical_folder = std::filesystem::canonical(folder, ec);
  if (ec) return fail(AppError::not_found("the project folder"));

  std::filesystem::path target = folder;
  for (const auto part : *parts) {
    target /= std::string(part);
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return fail(AppError::path_escape());
  }

  // The deepest entry that exists, links followed, must resolve inside.
  std::filesystem::path existing = target;
  while (true) {
    struct stat st {};
    if (::stat(existing.c_str(), &st) == 0) break;
    if (!existing.has_relative_path()) return fail(AppError::path_escape());
    existing = existing.parent_path();
  }
  const auto resolved = std::filesystem::canonical(existing, ec);
  if (ec || !within(resolved, canonical_folder)) return fail(AppError::path_escape());
  return target;
}

}  // namespace varnex::sim_files
