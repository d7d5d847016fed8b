/*
 * Works out where a task's project folder and state files lie, from two roots that init sets once.
 * Until then every lookup that needs a root fails with NoSession. Paths are only computed and
 * compared as text here; the disk is not touched.
 */
#include "task/folders/eng_dirs.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "util/ascii.hpp"

namespace varnex::task::folders {
namespace {

namespace fs = std::filesystem;

Result<fs::path> cell_value(const SetOnce<fs::path>& cell) {
  if (const fs::path* p = cell.get()) return *p;
  return fail(AppError::no_session());
}

// Empty parts are dropped, so "a//b/" gives "a" and "b". The views point into `path`, which must
// outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

}  // namespace

bool is_valid_starter_folder_name(std::string_view name) {
  // With no slash allowed and "." and ".." refused, the name is always exactly one component below
  // its parent.
  return !name.empty() && name.size() <= 80 && name != "." && name != ".." &&
         std::all_of(name.begin(), name.end(),
                     [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; });
}

bool same_path_components(std::string_view a, std::string_view b) {
  // Compared separately because splitting drops the leading slash: "/a/b" and "a/b" have equal
  // components but are different paths.
  const bool a_absolute = a.starts_with('/');
  const bool b_absolute = b.starts_with('/');
  return a_absolute == b_absolute && components(a) == components(b);
}

void EngDirs::init(const fs::path& app_data, const std::optional<fs::path>& documents) {
  workspace_root_.set(documents ? *documents / "Varnex" : app_data / "eng-workspaces");
  state_dir_.set(app_data / "eng");
}

Result<fs::path> EngDirs::workspace_root() const { return cell_value(workspace_root_); }

Result<fs::path> EngDirs::state_dir() const { return cell_value(state_dir_); }

Result<fs::path> EngDirs::task_project_dir(std::string_view attempt_id, std::string_view starter_root) const {
  if (!is_valid_starter_folder_name(starter_root)) {
    return fail(AppError::integrity("the starter folder name is not valid"));
  }
  auto root = workspace_root();
  if (!root) return fail(root.error());
  // An id starting "0f3a9c12-" with starter "demo" gives engineering-0f3a9c12/demo below the
  // workspace root.
  return *root / ("engineering-" + std::string(attempt_id.substr(0, 8))) / std::string(starter_root);
}

Result<fs::path> EngDirs::resolve_project_dir(std::string_view attempt_id, std::string_view project_dir,
                                              std::string_view starter_root) const {
  auto expected = task_project_dir(attempt_id, starter_root);
  if (!expected) return expected;
  // A recorded path passes if it differs only in extra slashes; "." and ".." are not resolved, so
  // "a/./b" does not match "a/b". The derived path is returned, not the recorded one.
  if (!same_path_components(project_dir, expected->native())) return fail(AppError::path_escape());
  return expected;
}

Result<fs::path> EngDirs::state_file_path(std::string_view attempt_id, std::string_view ext) const {
  auto dir = state_dir();
  if (!dir) return dir;
  // The extension comes without its leading dot and may hold others, as in "activity.jsonl".
  return *dir / (std::string(attempt_id) + "." + std::string(ext));
}

}  // namespace varnex::task::folders
