// The task's editor activity log {state}/{id}.activity.jsonl: one compact
// JSON object per line, appended and never read back, capped at 4 MiB.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

#include "task/standard/attempt_id.hpp"
#include "task/editor/editor.hpp"
#include "task/folders/task_project.hpp"
#include "files/atomic_file.hpp"
#include "files/relative_path.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"

namespace varnex::task::editor {
namespace {

constexpr std::size_t kMaxCommandChars = 500;

bool is_one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
  for (const auto word : allowed) {
    if (value == word) return true;
  }
  return false;
}

// At most 500 scalar values, none of them a C0 or C1 control character.
bool is_loggable_command(std::string_view command) {
  if (count_scalar_values(command) > kMaxCommandChars) return false;
  std::size_t pos = 0;
  while (pos < command.size()) {
    const auto c = decode_utf8_at(command, pos);
    if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return false;
  }
  return true;
}

}  // namespace

Result<nlohmann::json> validate_editor_activity(const EditorActivity& event, const Clock& clock) {
  nlohmann::json entry = {{"at", rfc3339(clock)}};
  return std::visit(
      [&entry](const auto& e) -> Result<nlohmann::json> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ExternalChange>) {
          if (!split_safe_relative_path(e.path) || !is_one_of(e.change, {"modified", "deleted", "added"})) {
            return fail(AppError::execution("not a valid file change"));
          }
          entry.update({{"change", e.change}, {"kind", "file_change"}, {"path", e.path}, {"source", "external"}});
        } else if constexpr (std::is_same_v<E, ConflictResolved>) {
          if (!split_safe_relative_path(e.path) || !is_one_of(e.choice, {"keep_mine", "load_disk"})) {
            return fail(AppError::execution("not a valid conflict choice"));
          }
          entry.update({{"choice", e.choice}, {"kind", "conflict_resolved"}, {"path", e.path}, {"source", "builtin"}});
        } else {
          if (!is_loggable_command(e.command)) return fail(AppError::execution("the command is too long"));
          if (!is_one_of(e.outcome, {"ran", "failed", "refused"})) {
            return fail(AppError::execution("not a valid command outcome"));
          }
          entry.update(
              {{"command", e.command}, {"kind", "terminal_command"}, {"outcome", e.outcome}, {"source", "builtin"}});
        }
        return entry;
      },
      static_cast<const EditorActivity::variant&>(event));
}

Result<void> append_activity_line(const task::folders::EngDirs& dirs, std::string_view attempt_id, const nlohmann::json& entry) {
  auto log = dirs.state_file_path(attempt_id, "activity.jsonl");
  if (!log) return fail(log.error());

  // nlohmann's objects keep their keys in byte order; text that is not
  // UTF-8 (none reaches here through the checks) would be replaced, never thrown.
  std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line.push_back('\n');

  // A link in the log's place is refused, never written through; anything
  // but a regular file is left alone. The log is one name in the state
  // folder, opened (made when missing) as the task record's: a link in the
  // state folder's place is refused with the record's text.
  auto folder = task::folders::make_task_state_folder(dirs);
  if (!folder) return fail(folder.error());
  const UniqueFd fd(::openat(folder->get(), log->filename().c_str(),
                             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!fd) return fail(io_error_from_errno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(io_error_from_errno(errno));
  if (!S_ISREG(st.st_mode)) return fail(AppError::io("the activity log is not a regular file"));
  if (static_cast<std::uint64_t>(st.st_size) > kActivityLogCap) return {};
  // One write of the whole line on an appending descriptor: concurrent
  // entries never interleave inside a line.
  return write_all_to_fd(fd.get(), line);
}

Result<void> sim_files_record(const EditorState& state, std::string_view attempt_id, const EditorActivity& event) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto entry = validate_editor_activity(event, state.eng.clock);
  if (!entry) return fail(entry.error());
  return append_activity_line(state.eng.dirs, *id, *entry);
}

}  // namespace varnex::task::editor
