// The two folders of engineering tasks, fixed once at start-up: the project
// root holding one folder per task, and the state folder of the per-task
// files. Nothing here touches the disk; it only computes and checks paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "error/app_error.hpp"
#include "util/set_once.hpp"

namespace varnex::task::folders {

// 1 to 80 bytes of ASCII letters, digits, "-", "." and "_", neither "." nor "..".
bool is_valid_starter_folder_name(std::string_view name);

// Set once by the set-up hook, then read from any thread without a lock.
class EngDirs {
 public:
  // Project root: {documents}/Varnex, or {app_data}/eng-workspaces without a
  // Documents folder; state folder: {app_data}/eng. A cell already set keeps
  // its first value. Creates no folder.
  void init(const std::filesystem::path& app_data, const std::optional<std::filesystem::path>& documents);

  // NoSession while unset.
  Result<std::filesystem::path> workspace_root() const;
  Result<std::filesystem::path> state_dir() const;

  // {root}/engineering-{first 8 characters of the id}/{starter_root}. The
  // starter name is checked first (Integrity "the starter folder name is not
  // valid"), then the root (NoSession).
  Result<std::filesystem::path> task_project_dir(std::string_view attempt_id, std::string_view starter_root) const;

  // The project folder of a stored task record, after checking that the
  // record's projectDir is the folder its own id and starter root give
  // (PathEscape otherwise). Returns the recomputed path, not the stored one.
  Result<std::filesystem::path> resolve_project_dir(std::string_view attempt_id, std::string_view project_dir,
                                                    std::string_view starter_root) const;

  // {state_dir}/{attempt_id}.{ext}; NoSession while unset.
  Result<std::filesystem::path> state_file_path(std::string_view attempt_id, std::string_view ext) const;

 private:
  SetOnce<std::filesystem::path> workspace_root_;
  SetOnce<std::filesystem::path> state_dir_;
};

// Whether two paths name the same folder by their components: doubled and
// trailing "/" do not count, any other difference (letter case included) does.
bool same_path_components(std::string_view a, std::string_view b);

}  // namespace varnex::task::folders
