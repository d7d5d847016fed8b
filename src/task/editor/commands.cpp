// The editor's command bodies: the project folder located from the task's
// local record, then the listing, a read, a save with its log line, or the
// hand-in manifest.
#include <mutex>

#include "task/standard/attempt_id.hpp"
#include "task/folders/task_project.hpp"
#include "task/handin/freeze.hpp"
#include "task/handin/scan.hpp"
#include "task/editor/editor.hpp"
#include "util/time.hpp"

namespace varnex::task::editor {
namespace {

struct RecordedFolder {
  std::string attempt_id;
  records::EngLocalState local;
  std::filesystem::path folder;
};

// The folder is checked against the id asked for, never the record's own.
Result<RecordedFolder> recorded_folder(const task::standard::EngState& state, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto task = task::folders::require_task_project(state.dirs, *id, task::folders::kNoTaskRecord, task::folders::FolderCheckedAgainst::asked_id);
  if (!task) return fail(task.error());
  return RecordedFolder{std::move(*id), std::move(task->local), std::move(task->folder)};
}

}  // namespace

Result<LocatedFolder> locate_project_folder(const task::standard::EngState& state, std::string_view attempt_id) {
  auto recorded = recorded_folder(state, attempt_id);
  if (!recorded) return fail(recorded.error());
  // Opened to be checked: a link in the task folder's or the project
  // folder's place is refused, not followed.
  auto opened = task::handin::open_project_folder(recorded->folder, "the project folder for this task");
  if (!opened) return fail(opened.error());
  return LocatedFolder{std::move(recorded->attempt_id), std::move(recorded->folder), std::move(*opened)};
}

Result<EditorFileManifest> sim_files_manifest(EditorState& state, std::string_view attempt_id) {
  auto recorded = recorded_folder(state.eng, attempt_id);
  if (!recorded) return fail(recorded.error());
  // A save in flight has its temporary file beside the target until the
  // rename: listed before and gone when hashed, it would fail the manifest.
  const std::lock_guard no_save_meanwhile(state.save_locks.for_task(recorded->attempt_id));
  auto project = task::handin::open_project_folder(recorded->folder, task::handin::kMissingProjectFolder);
  if (!project) return fail(project.error());
  auto scan = task::handin::scan_project_folder_at(project->get(), recorded->local.starterRoot,
                                              task::handin::starter_map(recorded->local), state.before_step);
  if (!scan) return fail(scan.error());
  std::vector<std::string> paths;
  paths.reserve(scan->included.size());
  for (const auto& file : scan->included) paths.push_back(file.path);
  auto files = task::handin::hash_project_files_at(project->get(), paths, state.before_step);
  if (!files) return fail(files.error());
  return EditorFileManifest{std::move(*files), std::move(scan->removedFromStarter), std::move(scan->excluded),
                            std::move(scan->problems)};
}

Result<EditorFileList> sim_files_list(EditorState& state, std::string_view attempt_id) {
  auto located = locate_project_folder(state.eng, attempt_id);
  if (!located) return fail(located.error());
  // No save is between its temporary write and its rename meanwhile, so
  // every temporary file met is a leftover of a save that never finished.
  const std::lock_guard no_save_meanwhile(state.save_locks.for_task(located->attempt_id));
  return list_editor_files(located->project.get(), true, state.before_step);
}

Result<EditorFileContent> sim_files_read(const EditorState& state, std::string_view attempt_id, std::string_view path) {
  auto located = locate_project_folder(state.eng, attempt_id);
  if (!located) return fail(located.error());
  return read_editor_file(located->project.get(), path, state.before_step);
}

Result<EditorWriteResult> sim_files_write(EditorState& state, std::string_view attempt_id, std::string_view path,
                                          std::string_view content, const std::optional<std::string>& base_sha256) {
  auto located = locate_project_folder(state.eng, attempt_id);
  if (!located) return fail(located.error());
  auto written = write_editor_file(state.save_locks.for_task(located->attempt_id), located->project.get(), path,
                                   content, base_sha256, state.before_step);
  if (!written || written->status != EditorWriteStatus::saved) return written;
  const nlohmann::json entry = {{"at", rfc3339(state.eng.clock)},
                                {"bytes", written->file->bytes},
                                {"kind", "file_saved"},
                                {"path", std::string(path)},
                                {"sha256", written->file->sha256},
                                {"source", "builtin"}};
  // The save stands whether or not its line reaches the log.
  (void)append_activity_line(state.eng.dirs, located->attempt_id, entry);
  return written;
}

}  // namespace varnex::task::editor
