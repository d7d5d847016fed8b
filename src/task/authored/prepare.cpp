// The project folder of an authored task, written from the view's working
// copy (or, before there is one, its starter) into a working folder that is
// renamed into place once every file is there.
#include <algorithm>

#include "task/standard/attempt_id.hpp"
#include "task/authored/detail/folder_ops.hpp"
#include "task/authored/detail/view_values.hpp"
#include "task/authored/authored.hpp"
#include "task/folders/task_project.hpp"
#include "util/display_path.hpp"
#include "files/folder_listing.hpp"
#include "util/sha256.hpp"
#include "util/time.hpp"
#include "files/tree_remove.hpp"

namespace varnex::task::authored {
namespace {

constexpr std::string_view kWorkingFolder = ".project.partial";

// An existing folder with nothing in it passes; anything else there (a
// file, a link, a folder that holds something or cannot be listed) stops
// the preparation, so the candidate's files are never touched. The folder
// is opened from the task folder without following a link: a link in its
// place is the candidate's too, and never listed through.
Result<void> require_empty_or_nothing(int task_fd, const std::string& project) {
  if (!detail::something_at(task_fd, project)) return {};
  const auto exists = [] {
    return fail(AppError::io("a project folder for this task already exists; it was left untouched"));
  };
  auto folder = open_folder_at(task_fd, project.c_str());
  if (!folder) return exists();
  auto listed = list_folder_entries(folder->get());
  if (!listed || !listed->empty()) return exists();
  return {};
}

std::vector<records::StarterFile> starter_records(const std::vector<AuthoredFile>& starter) {
  std::vector<records::StarterFile> records;
  records.reserve(starter.size());
  for (const auto& file : starter) {
    records.push_back(
        records::StarterFile{.path = file.path, .sha256 = sha256_hex(file.content), .bytes = file.content.size()});
  }
  return records;
}

Result<records::EngLocalState> prepare_locked(AuthoredState& state, const std::string& id) {
  auto recorded = task::folders::find_task_project(state.eng.dirs, id);
  if (!recorded) return fail(recorded.error());
  if (*recorded && task::folders::folder_is_there((*recorded)->folder)) return std::move((*recorded)->local);

  auto view = eng_authored_view(state, id);
  if (!view) return fail(view.error());
  const auto* consent = detail::value_at(*view, {"attempt", "consentedAt"});
  if (consent == nullptr || consent->is_null()) {
    return fail(AppError::execution("accept the task terms before preparing the project"));
  }
  const auto* starter_list = detail::array_at(*view, {"task", "starterFiles"});
  if (starter_list == nullptr) return fail(AppError::platform("load work sample: the starter files are missing"));
  auto starter = validate_starter_files(*starter_list);
  if (!starter) return fail(starter.error());
  std::optional<std::vector<AuthoredFile>> working_copy;
  if (const auto* files = detail::array_at(*view, {"workspace", "files"}); files != nullptr && !files->empty()) {
    auto checked = validate_starter_files(*files);
    if (!checked) return fail(checked.error());
    working_copy = std::move(*checked);
  }
  const auto revision = detail::unsigned_at(*view, {"workspace", "revision"});

  auto project = state.eng.dirs.task_project_dir(id, detail::kProjectFolder);
  if (!project) return fail(project.error());
  const auto task_folder = project->parent_path();
  if (task_folder.empty() || task_folder == *project) return fail(AppError::path_escape());
  // Every step below is relative to the task folder, opened once.
  auto task = detail::open_task_folder(state, task_folder);
  if (!task) return fail(task.error());
  const std::string name = project->filename().native();
  if (auto empty = require_empty_or_nothing(task->get(), name); !empty) return fail(empty.error());

  const std::string working(kWorkingFolder);
  if (detail::something_at(task->get(), working)) {
    if (auto removed = detail::remove_tree(state, FolderStep::remove_leftover, task->get(), working); !removed) {
      return fail(removed.error());
    }
  }
  auto folder = detail::make_working_folder(state, task->get(), working);
  if (!folder) return fail(folder.error());
  auto copied =
      detail::write_authored_starter_files(state, working_copy ? *working_copy : *starter, folder->get(), working);
  folder = UniqueFd();
  if (!copied) {
    (void)remove_tree_at(task->get(), working.c_str());  // as far as it goes: the write's error is the one to tell
    return fail(copied.error());
  }
  auto starter_files = starter_records(*starter);
  if (detail::something_at(task->get(), name)) {
    if (auto removed = detail::remove_empty_folder(state, FolderStep::remove_empty, task->get(), name); !removed) {
      return fail(removed.error());
    }
  }
  if (auto moved = detail::rename_folder(state, FolderStep::move_into_place, task->get(), working, name); !moved) {
    return fail(moved.error());
  }

  std::sort(starter_files.begin(), starter_files.end(),
            [](const records::StarterFile& a, const records::StarterFile& b) { return a.path < b.path; });
  records::EngLocalState local{
      .attemptId = id,
      .projectDir = display_path(*project),
      .starterRoot = std::string(detail::kProjectFolder),
      .starterSha256 = sha256_hex(join_key_value_lines(starter_files)),
      .materializedAt = rfc3339(state.eng.clock),
      .starterFiles = std::move(starter_files),
      .lastPackage = std::nullopt,
      .receipt = std::nullopt,
  };
  {
    std::lock_guard hold(state.eng.record_locks.for_task(id));
    if (auto written = task::standard::write_eng_local_state(state.eng, local); !written) return fail(written.error());
  }
  if (working_copy && revision) {
    const AcceptedFiles accepted{.revision = *revision,
                                 .filesSha256 = std::nullopt,
                                 .localFingerprint = files_fingerprint(*working_copy),
                                 .acceptedAt = rfc3339(state.eng.clock)};
    auto noted = update_authored_outbox(state, id, [&](AuthoredOutbox& outbox) {
      outbox.accepted = accepted;
      outbox.conflict = std::nullopt;
    });
    if (!noted) return fail(noted.error());
  }
  return local;
}

}  // namespace

Result<records::EngLocalState> eng_authored_prepare(AuthoredState& state, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  // One preparation (or website-copy install) of a task at a time: a second
  // one would delete the working folder while the first still writes it.
  std::lock_guard hold(state.folder_locks.for_task(*id));
  return prepare_locked(state, *id);
}

}  // namespace varnex::task::authored
