// The storage inventory and the clearing of the cached collections.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "handoff/frozen_record.hpp"
#include "local_data/local_data.hpp"
#include "projects/projects.hpp"
#include "util/display_path.hpp"
#include "util/file_names.hpp"

namespace varnex::local_data {
namespace {

using Dir = std::unique_ptr<DIR, int (*)(DIR*)>;

Dir open_dir(const std::filesystem::path& path) { return Dir(::opendir(path.c_str()), &::closedir); }

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

records::StorageItem measured_item(std::string id, std::string label, const Result<std::filesystem::path>& folder,
                                   bool removable) {
  records::StorageItem item{.id = std::move(id), .label = std::move(label), .removable = removable};
  if (!folder) return item;
  item.path = display_path(*folder);
  if (is_folder(*folder)) {
    const FolderMeasure measure = measure_folder(*folder);
    item.bytes = measure.bytes;
    item.files = measure.files;
  }
  return item;
}

std::uint64_t count_unsent_submissions(const EngDirs& dirs) {
  auto state_dir = dirs.state_dir();
  if (!state_dir) return 0;
  Dir handle = open_dir(*state_dir);
  if (!handle) return 0;
  std::uint64_t count = 0;
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string_view name(entry->d_name);
    if (name_extension(name) != "submission") continue;
    const std::filesystem::path path = *state_dir / name;
    if (is_folder(path)) {
      auto record = handoff::read_frozen_submission(path);
      if (record && *record && (*record)->state == FreezeState::accepted) continue;
    }
    ++count;
  }
  return count;
}

// A link, or a folder on another device than its parent (a mount point),
// goes as a link: never entered.
Result<void> remove_as_link(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0) return {};
  if (::rmdir(path.c_str()) == 0) return {};
  return fail(io_error_from_errno(errno));
}

Result<void> remove_entry(const std::filesystem::path& path, dev_t parent_device);

Result<void> remove_tree(const std::filesystem::path& folder, dev_t device) {
  Dir handle = open_dir(folder);
  if (!handle) return fail(io_error_from_errno(errno));
  std::vector<std::filesystem::path> entries;
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") entries.push_back(folder / name);
  }
  handle.reset();
  for (const auto& entry : entries) {
    if (auto removed = remove_entry(entry, device); !removed) return removed;
  }
  if (::rmdir(folder.c_str()) != 0) return fail(io_error_from_errno(errno));
  return {};
}

Result<void> remove_entry(const std::filesystem::path& path, dev_t parent_device) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(io_error_from_errno(errno));
  if (S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && st.st_dev != parent_device)) return remove_as_link(path);
  if (S_ISDIR(st.st_mode)) return remove_tree(path, st.st_dev);
  if (::unlink(path.c_str()) != 0) return fail(io_error_from_errno(errno));
  return {};
}

}  // namespace

Result<records::StorageInventory> settings_storage(const AppState& state) {
  const std::filesystem::path& data = state.folders.app_data;
  if (data.empty()) return fail(AppError::no_session());
  records::StorageInventory inventory;
  inventory.items.push_back(
      measured_item("task_folders", "Engineering task folders", state.eng_dirs.workspace_root(), false));
  inventory.items.push_back(measured_item("simulation_workspaces", "Simulation workspaces", data / "sessions", false));
  inventory.items.push_back(measured_item("task_records", "Task records, drafts and frozen submissions",
                                          state.eng_dirs.state_dir(), false));
  inventory.items.push_back(
      measured_item("cached_collections", "Cached collections", projects::collections_dir(state), true));
  inventory.items.push_back(measured_item("project_links", "Connected folder list", data / "projects", false));
  inventory.unsentSubmissions = count_unsent_submissions(state.eng_dirs);
  return inventory;
}

Result<std::uint64_t> settings_clear_collections(const AppState& state) {
  auto folder = projects::collections_dir(state);
  if (!folder) return fail(folder.error());
  if (!is_folder(*folder)) return std::uint64_t{0};
  const std::uint64_t held = measure_folder(*folder).bytes;

  Dir handle = open_dir(*folder);
  if (!handle) return fail(io_error_from_errno(errno));
  struct stat own {};
  if (::fstat(::dirfd(handle.get()), &own) != 0) return fail(io_error_from_errno(errno));
  std::vector<std::filesystem::path> entries;
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") entries.push_back(*folder / name);
  }
  handle.reset();
  for (const auto& entry : entries) {
    if (auto removed = remove_entry(entry, own.st_dev); !removed) return fail(removed.error());
  }
  return held;
}

}  // namespace varnex::local_data
