#include "task/handin/frozen_record.hpp"

#include <cerrno>

#include "records/json/json.hpp"
#include "files/atomic_file.hpp"
#include "files/file_kind.hpp"
#include "files/file_read.hpp"
#include "files/folder_listing.hpp"
#include "files/tree_write.hpp"
#include "files/stale_temp_file.hpp"
#include "task/folders/task_project.hpp"

namespace varnex::task::handin {
namespace {

// A record lists at most a few hundred files and fifty answers; anything
// this large is not one.
constexpr std::size_t kIntentCap = 64u << 20;

}  // namespace

Result<std::filesystem::path> submission_folder(const task::folders::EngDirs& dirs, std::string_view attempt_id) {
  return dirs.state_file_path(attempt_id, "submission");
}

Result<std::optional<UniqueFd>> open_submission_folder(const std::filesystem::path& folder) {
  auto state = task::folders::open_task_state_folder(folder.parent_path());
  if (!state) return fail(state.error());
  if (!*state) return std::optional<UniqueFd>();
  auto opened = open_folder_at((*state)->get(), folder.filename().c_str());
  if (opened) return std::optional<UniqueFd>(std::move(*opened));
  if (opened.error() == ENOENT) return std::optional<UniqueFd>();
  return fail(io_error_from_errno(opened.error()));
}

Result<UniqueFd> make_submission_folder(const std::filesystem::path& folder) {
  auto state = task::folders::make_task_state_folder(folder.parent_path());
  if (!state) return fail(state.error());
  return make_folder_at(state->get(), folder.filename().c_str(), false);
}

Result<std::optional<FrozenSubmission>> read_frozen_submission(const std::filesystem::path& folder) {
  // Reached from the state folder without following a link: a link in the
  // state folder's or the submission folder's place holds no record of the
  // client's.
  auto opened = open_submission_folder(folder);
  if (!opened) return fail(opened.error());
  if (!*opened) return std::optional<FrozenSubmission>();
  auto read = read_bounded_regular_file_at((*opened)->get(), kIntentFile.data(), kIntentCap, true);
  if (!read) {
    if (read.error().reason == BoundedReadFailure::NotRegular) {
      return fail(AppError::io(not_regular_file_text(kIntentFile, read.error().mode)));
    }
    if (read.error().error == ELOOP) return fail(AppError::io(linked_state_file_text(kIntentFile)));
    if (read.error().error == ENOENT) return std::optional<FrozenSubmission>();
    return fail(io_error_from_errno(read.error().error));
  }
  const auto damaged = [] { return AppError::integrity("the submission record on this computer is damaged"); };
  if (read->bytes.size() > kIntentCap) return fail(damaged());
  auto record = json::read_json<FrozenSubmission>(std::string_view(read->bytes));
  if (!record) return fail(damaged());
  return std::optional<FrozenSubmission>(std::move(*record));
}

void remove_stale_temporaries_in(int folder_fd) {
  for (const std::string_view name : {kIntentFile, kArchiveFile}) {
    remove_stale_temp_files_of(folder_fd, name);
  }
}

Result<void> write_frozen_submission_in(int folder_fd, const FrozenSubmission& record) {
  remove_stale_temporaries_in(folder_fd);
  return write_file_atomic_in(folder_fd, kIntentFile.data(), json::to_indented_json_text(record));
}

Result<void> write_frozen_submission(const std::filesystem::path& folder, const FrozenSubmission& record) {
  // The folder its reader opens, made when missing: a link in its place or
  // the state folder's is refused as the read refuses it.
  auto held = make_submission_folder(folder);
  if (!held) return fail(held.error());
  return write_frozen_submission_in(held->get(), record);
}

std::string serialize_frozen_submission(const FrozenSubmission& record) { return json::to_json_text(record); }

}  // namespace varnex::task::handin
