// Settling a recorded conflict: the website copy installed over the project
// folder (the old folder kept as a dated backup), or the local files sent
// again on the platform's revision.
#include <ctime>

#include "auth/auth.hpp"
#include "task/standard/attempt_id.hpp"
#include "task/authored/detail/folder_ops.hpp"
#include "task/authored/detail/view_values.hpp"
#include "task/authored/authored.hpp"
#include "task/folders/task_project.hpp"
#include "util/display_path.hpp"
#include "util/time.hpp"

namespace varnex::task::authored {
namespace {

// Makes the platform's revision the new base without touching a local file, then lets the ordinary
// sync do the upload. For a conflict at revision 7 the record ends up with no conflict and an
// accepted base of 7, so sync_authored_files sends the files on base 7.
Result<AuthoredFilesView> keep_local(AuthoredState& state, const std::string& id, const FilesConflict& conflict) {
  // An empty fingerprint matches no file set, so the sync uploads the local
  // files on the platform's revision.
  const AcceptedFiles base{.revision = conflict.serverRevision,
                           .filesSha256 = std::nullopt,
                           .localFingerprint = "",
                           .acceptedAt = rfc3339(state.eng.clock)};
  // Both fields change in one update. The conflict must be gone before the sync below, which
  // returns at once while one is recorded.
  auto written = update_authored_outbox(state, id, [&](AuthoredOutbox& outbox) {
    outbox.conflict = std::nullopt;
    outbox.accepted = base;
  });
  if (!written) return fail(written.error());
  return sync_authored_files(state, id);
}

// Builds the website copy in a temporary folder beside the project, swaps it in with two renames
// and records it as accepted. The project folder keeps its place until the copy is complete, so a
// failed fetch, check or write leaves the local files where they were. The caller holds the task's
// folder lock.
Result<AuthoredFilesView> use_website(AuthoredState& state, const std::string& id, const FilesConflict& conflict) {
  auto view = eng_authored_view(state, id);
  if (!view) return fail(view.error());
  const auto* website = detail::array_at(*view, {"workspace", "files"});
  if (website == nullptr) return fail(AppError::platform("load work sample: the website copy is not available"));
  auto files = validate_starter_files(*website);
  if (!files) return fail(files.error());
  // The files come from a fresh view, so its revision belongs with them. With a conflict recorded
  // at 7 and a view at 9, 9 is stored; 7 is used only when the view gives no revision.
  const std::uint64_t revision =
      detail::unsigned_at(*view, {"workspace", "revision"}).value_or(conflict.serverRevision);
  const auto* sha = detail::value_at(*view, {"workspace", "filesSha256"});
  std::optional<std::string> files_sha256;
  if (sha != nullptr && sha->is_string()) files_sha256 = sha->get<std::string>();

  auto recorded = task::folders::require_task_project(state.eng.dirs, id);
  if (!recorded) return fail(recorded.error());
  const std::filesystem::path& project = recorded->folder;
  const auto parent = project.parent_path();
  // Backup and working folder are made beside the project, so a path without a separate parent is
  // refused: a bare name has an empty one, and the root is its own.
  if (parent.empty() || parent == project) return fail(AppError::path_escape());

  const std::string label = backup_timestamp_label(state.eng.auth.clock().now());
  const auto backup = parent / fmt::format("{}-before-website-copy-{}", detail::kProjectFolder, label);
  const std::string temporary = fmt::format(".{}.website", detail::kProjectFolder);
  const std::string name = project.filename().native();
  // Every step below is relative to the task folder, opened once.
  auto task = detail::open_task_folder(state, parent);
  if (!task) return fail(task.error());
  // A working folder left by a run that stopped half way goes first, so its files cannot mix with
  // the new copy.
  if (detail::something_at(task->get(), temporary)) {
    if (auto removed = detail::remove_tree(state, FolderStep::remove_leftover, task->get(), temporary); !removed) {
      return fail(removed.error());
    }
  }
  auto folder = detail::make_working_folder(state, task->get(), temporary);
  if (!folder) return fail(folder.error());
  auto copied = detail::write_authored_starter_files(state, *files, folder->get(), temporary);
  folder = UniqueFd();
  if (!copied) return fail(copied.error());
  const std::string aside = backup.filename().native();
  // The old folder moves first because the copy needs its name. If this rename fails, the project
  // has not been replaced.
  if (auto moved = detail::rename_folder(state, FolderStep::move_aside, task->get(), name, aside); !moved) {
    return fail(moved.error());
  }
  if (auto moved = detail::rename_folder(state, FolderStep::move_into_place, task->get(), temporary, name); !moved) {
    return fail(moved.error());
  }

  // The fingerprint is that of the installed files, so the next sync of an unedited folder finds
  // them already accepted and uploads nothing.
  const AcceptedFiles accepted{.revision = revision,
                               .filesSha256 = std::move(files_sha256),
                               .localFingerprint = files_fingerprint(*files),
                               .acceptedAt = rfc3339(state.eng.clock)};
  auto written = update_authored_outbox(state, id, [&](AuthoredOutbox& outbox) {
    outbox.conflict = std::nullopt;
    outbox.accepted = accepted;
  });
  if (!written) return fail(written.error());
  auto result = files_status_result(state.eng.clock, AuthoredFilesStatus::accepted, *written, std::nullopt);
  result.backupDir = display_path(backup);
  return result;
}

}  // namespace

// Formats the time in UTC to the second, whatever the computer's time zone: the Unix epoch gives
// "19700101-000000". The fixed-width fields make backup names sort by time.
std::string backup_timestamp_label(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return std::string(text, n);
}

Result<AuthoredFilesView> eng_authored_resolve_files(AuthoredState& state, std::string_view attempt_id,
                                                     std::string_view choice) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto outbox = read_authored_outbox(state, *id);
  if (!outbox) return fail(outbox.error());
  // Nothing to settle: the choice is not looked at.
  if (!outbox->conflict) return sync_authored_files(state, *id);
  // Handled before the folder lock is taken, since this choice changes the record and sends files
  // but replaces no folder.
  if (choice == "keep_local") return keep_local(state, *id, *outbox->conflict);
  if (choice != "use_website") return fail(AppError::execution("unknown choice"));
  // One install (or preparation) of a task at a time: both rebuild a working
  // folder beside the project folder.
  std::lock_guard hold(state.folder_locks.for_task(*id));
  return use_website(state, *id, *outbox->conflict);
}

}  // namespace varnex::task::authored
