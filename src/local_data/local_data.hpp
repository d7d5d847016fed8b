// What the client keeps on this computer: the storage inventory of the
// settings screen with the one place it can empty (the cached
// collections), and the frozen submissions' local records as the page
// lists them. Every command here reads files only, except the clearing.
//
// Threads: the four commands are synchronous and run on the main thread;
// they take no lock (every file they read is replaced whole by a rename).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "command/app_state.hpp"
#include "command/command_table.hpp"
#include "task/folders/eng_dirs.hpp"
#include "error/app_error.hpp"
#include "records/task/frozen_submission.hpp"
#include "records/local_data/storage_inventory.hpp"
#include "files/tree_remove.hpp"

namespace varnex::local_data {

inline constexpr std::uint64_t kMaxEntriesMeasured = 200'000;

struct FolderMeasure {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;

  bool operator==(const FolderMeasure&) const = default;
};

// Sizes and count of the files under a folder, stopped after 200,000
// entries. Links and mount roots are counted as entries but never entered;
// anything unreadable is passed over. The folder itself is listed even when
// reached through a link.
FolderMeasure measure_folder(const std::filesystem::path& folder);
// The same for a folder the caller opened.
FolderMeasure measure_open_folder(int fd);

// The five places in their fixed order and the sealed submissions the
// platform has not accepted. NoSession without the application data folder.
Result<records::StorageInventory> settings_storage(const AppState& state);

// Empties the collections folder and returns the bytes it held when it
// began. Removal works through open folders and never follows a link: a
// link at the folder's place, or anywhere below, is removed as a link; a
// mount's root is never entered and fails the clearing (EBUSY); a folder
// swapped for a link meanwhile stops it. The first failure stops.
Result<std::uint64_t> settings_clear_collections(const AppState& state);
// The same with the removal's step hook (tests).
Result<std::uint64_t> clear_collections(const AppState& state, const TreeRemoveOptions& removal);

// The task's frozen submission, or none.
Result<std::optional<records::FrozenSubmission>> eng_authored_frozen(const AppState& state,
                                                                     std::string_view attempt_id);

// One entry per submission folder that has a per-task record and reads, in
// listing order; a folder with anything wrong is left out silently.
Result<std::vector<records::LocalReceiptEntry>> eng_authored_local_receipts(const task::folders::EngDirs& dirs);

void register_local_data_commands(CommandTable& table, AppState& state);

}  // namespace varnex::local_data
