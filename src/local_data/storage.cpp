// The storage inventory and the clearing of the cached collections.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "task/handin/frozen_record.hpp"
#include "local_data/local_data.hpp"
#include "projects/projects.hpp"
#include "util/display_path.hpp"
#include "files/file_names.hpp"
#include "files/folder_listing.hpp"

namespace varnex::local_data {
namespace {

// Follows links, so a link to a folder counts as a folder. A missing path or a failed stat gives
// false.
bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Builds one inventory row without ever failing. A folder that cannot be resolved gives a row with
// no path set; one that resolves but is not there shows its path with the sizes left as they
// start.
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

// Counts every entry with the submission extension unless its record reads and says accepted, so a
// damaged record counts as unsent. With one accepted, one in another state and one unreadable, the
// answer is 2. A state folder that cannot be resolved, opened or listed gives 0.
std::uint64_t count_unsent_submissions(const task::folders::EngDirs& dirs) {
  auto state_dir = dirs.state_dir();
  if (!state_dir) return 0;
  const UniqueFd dir(::open(state_dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return 0;
  auto entries = list_folder_entries(dir.get());
  if (!entries) return 0;
  std::uint64_t count = 0;
  for (const FolderEntry& entry : *entries) {
    if (name_extension(entry.name) != "submission") continue;
    struct stat st {};
    if (::fstatat(dir.get(), entry.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) {
      auto record = task::handin::read_frozen_submission(*state_dir / entry.name);
      if (record && *record && (*record)->state == FreezeState::accepted) continue;
    }
    ++count;
  }
  return count;
}

}  // namespace

Result<records::StorageInventory> settings_storage(const AppState& state) {
  const std::filesystem::path& data = state.folders.app_data;
  // Two of the paths below are joined onto this one; with an empty base they would become relative
  // to the working directory.
  if (data.empty()) return fail(AppError::no_session());
  records::StorageInventory inventory;
  inventory.items.push_back(
      measured_item("task_folders", "Engineering task folders", state.eng_dirs.workspace_root(), false));
  inventory.items.push_back(measured_item("simulation_workspaces", "Simulation workspaces", data / "sessions", false));
  inventory.items.push_back(measured_item("task_records", "Task records, drafts and frozen submissions",
                                          state.eng_dirs.state_dir(), false));
  // The one row marked removable, matching the one folder that clear_collections empties.
  inventory.items.push_back(
      measured_item("cached_collections", "Cached collections", projects::collections_dir(state), true));
  inventory.items.push_back(measured_item("project_links", "Connected folder list", data / "projects", false));
  inventory.unsentSubmissions = count_unsent_submissions(state.eng_dirs);
  return inventory;
}

Result<std::uint64_t> settings_clear_collections(const AppState& state) { return clear_collections(state, {}); }

Result<std::uint64_t> clear_collections(const AppState& state, const TreeRemoveOptions& options) {
  // A folder the user may not read is named below the collections folder.
  TreeRemoveOptions removal = options;
  removal.name_unreadable_folders = true;
  auto folder = projects::collections_dir(state);
  if (!folder) return fail(folder.error());
  // The data folder is taken as it is; its collections folder is never
  // reached through a link, and nothing is removed but through it.
  const UniqueFd data(::open(folder->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!data) return std::uint64_t{0};
  const std::string name = folder->filename().native();
  struct stat own {};
  // Looks at the entry itself and not at what it leads to, so a link is recognised before anything
  // is opened through it.
  if (::fstatat(data.get(), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) return std::uint64_t{0};
  if (S_ISLNK(own.st_mode)) {
    // A link to a folder in the collections' place holds nothing of the
    // client's: the link goes, what it leads to stays.
    if (!is_folder(*folder)) return std::uint64_t{0};
    if (::unlinkat(data.get(), name.c_str(), 0) != 0) return fail(io_error_from_errno(errno));
    return std::uint64_t{0};
  }
  if (!S_ISDIR(own.st_mode)) return std::uint64_t{0};
  // From here on the work goes through this descriptor and not the path, so a later change of what
  // the path names cannot redirect the removal.
  auto dir = open_folder_at(data.get(), name.c_str());
  if (!dir) return fail(io_error_from_errno(dir.error()));
  // Must come before the removal, which leaves nothing to measure. The measuring stops at
  // kMaxEntriesMeasured entries, so for a larger tree this is a lower figure than the folder
  // really held.
  const std::uint64_t held = measure_open_folder(dir->get()).bytes;
  auto entries = list_folder_entries(dir->get());
  if (!entries) return fail(io_error_from_errno(entries.error()));
  // Only the entries are removed; the collections folder itself stays. After a failure, what
  // earlier passes removed is gone, and the caller gets the error in place of the byte count.
  for (const FolderEntry& entry : *entries) {
    if (auto removed = remove_tree_at(dir->get(), entry.name.c_str(), removal); !removed) return fail(removed.error());
  }
  return held;
}

}  // namespace varnex::local_data
