// What the page sees of an authored task on this computer: the outbox, the
// local record with the state of its folder, and whether the project files
// are the ones the platform last accepted. Only the handoff save writes.
#include "task/standard/attempt_id.hpp"
#include "task/authored/detail/folder_ops.hpp"
#include "task/authored/authored.hpp"
#include "task/folders/task_project.hpp"
#include "util/display_path.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"

namespace varnex::task::authored {
namespace {

constexpr std::size_t kMaxAnswers = 50;
// Counted in Unicode scalar values, not bytes: an é stored as one code point counts as 1 although
// it takes two bytes in UTF-8.
constexpr std::size_t kMaxAnswerChars = 8000;
constexpr std::size_t kMaxAiUseChars = 4000;

// The limits are inclusive: 50 answers of 8000 characters each pass.
bool within_handoff_limits(const std::map<std::string, std::string>& handoff, std::string_view ai_use) {
  if (handoff.size() > kMaxAnswers) return false;
  for (const auto& [key, answer] : handoff) {
    if (count_scalar_values(answer) > kMaxAnswerChars) return false;
  }
  return count_scalar_values(ai_use) <= kMaxAiUseChars;
}

}  // namespace

// A missing or damaged outbox file comes back as an empty outbox, not as an error.
Result<AuthoredOutbox> eng_authored_outbox(const AuthoredState& state, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  return read_authored_outbox(state, *id);
}

// Replaces the saved answers as a whole, so an answer left out of the map is gone afterwards. The
// accepted revision and any conflict in the outbox stay as they were.
Result<std::string> eng_authored_save_handoff(AuthoredState& state, std::string_view attempt_id,
                                              const std::map<std::string, std::string>& handoff,
                                              std::string_view ai_use) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  if (!within_handoff_limits(handoff, ai_use)) {
    return fail(AppError::execution("the handoff answers are longer than the task allows"));
  }
  // Taken once, so the time returned to the page is exactly the one stored in the outbox.
  const std::string saved_at = rfc3339(state.eng.clock);
  // The outbox is read again, changed and written under the task's lock, so a revision noted by
  // another update in the meantime is not lost.
  auto written = update_authored_outbox(state, *id, [&](AuthoredOutbox& outbox) {
    outbox.handoff = handoff;
    outbox.aiUse = std::string(ai_use);
    outbox.handoffSavedAt = saved_at;
  });
  if (!written) return fail(written.error());
  return saved_at;
}

// Without a record the folder state keeps its default and no local record is given; the planned
// path and the last accepted files are filled in all the same.
Result<AuthoredLocalView> eng_authored_local(const AuthoredState& state, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto recorded = task::folders::find_task_project(state.eng.dirs, *id);
  if (!recorded) return fail(recorded.error());
  AuthoredLocalView view;
  if (*recorded) {
    if (task::folders::folder_is_there((*recorded)->folder)) {
      view.folderState = records::ProjectFolderState::ready;
      view.local = std::move((*recorded)->local);
    } else {
      // The record is held back when its folder is gone, so the page gets the state alone.
      view.folderState = records::ProjectFolderState::missing;
    }
  }
  // Built from the same folder name the preparation uses, so the page can show the place before
  // anything exists there.
  auto planned = state.eng.dirs.task_project_dir(*id, detail::kProjectFolder);
  if (!planned) return fail(planned.error());
  view.plannedProjectDir = display_path(*planned);
  auto outbox = read_authored_outbox(state, *id);
  if (!outbox) return fail(outbox.error());
  view.lastAccepted = std::move(outbox->accepted);
  return view;
}

// The order of the checks decides the status: a conflict is reported before the disk is looked at,
// even if the folder is gone; then come a missing folder, files that cannot be collected, and last
// the comparison.
Result<AuthoredFilesView> eng_authored_files_status(const AuthoredState& state, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  const Clock& clock = state.eng.clock;
  auto outbox = read_authored_outbox(state, *id);
  if (!outbox) return fail(outbox.error());
  if (outbox->conflict) return files_status_result(clock, AuthoredFilesStatus::conflict, *outbox, std::nullopt);
  auto located = locate_authored_project(state, *id);
  if (!located) return fail(located.error());
  if (!*located) return files_status_result(clock, AuthoredFilesStatus::missing, *outbox, std::nullopt);
  auto files = collect_authored_files(state, *id);
  // A failed collection, such as a file that is not text, is a status with its message and not a
  // failed command, so the page can show what to mend.
  if (!files) return files_status_result(clock, AuthoredFilesStatus::blocked, *outbox, error_message(files.error()));
  // With nothing accepted yet the files are pending. The comparison is by content, so an edit that
  // is undone again turns pending back into accepted.
  const bool same = outbox->accepted && outbox->accepted->localFingerprint == files_fingerprint(*files);
  return files_status_result(clock, same ? AuthoredFilesStatus::accepted : AuthoredFilesStatus::pending,
                             *outbox, std::nullopt);
}

}  // namespace varnex::task::authored
