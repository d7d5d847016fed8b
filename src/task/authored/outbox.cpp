// The per-task outbox file: read (a damaged file reads as empty), written
// whole, and changed under the task's outbox lock.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "task/authored/authored.hpp"
#include "task/folders/task_project.hpp"
#include "files/file_read.hpp"
#include "files/set_aside.hpp"

namespace varnex::task::authored {
namespace {

constexpr std::string_view kOutboxExt = "outbox.json";

struct OutboxRead {
  AuthoredOutbox outbox;
  bool damaged = false;  // a file was there but did not read as an outbox
};

Result<OutboxRead> read_outbox_file(const AuthoredState& state, std::string_view attempt_id) {
  auto path = state.eng.dirs.state_file_path(attempt_id, kOutboxExt);
  if (!path) return fail(path.error());
  // The state folder as the task record's reader opens it; the outbox is
  // one name in it.
  auto folder = task::folders::open_task_state_folder(state.eng.dirs);
  if (!folder) return fail(folder.error());
  if (!*folder) return OutboxRead{};
  const std::string name = path->filename().string();
  struct stat entry {};
  if (::fstatat((*folder)->get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return OutboxRead{};
    return fail(io_error_from_errno(errno));
  }
  auto bytes = read_capped_file_at((*folder)->get(), name.c_str(), kStateFileMaxBytes, FinalLink::Refuse);
  if (!bytes) return fail(bytes.error());
  auto outbox = json::read_json<AuthoredOutbox>(std::string_view(*bytes));
  if (!outbox) return OutboxRead{.outbox = {}, .damaged = true};
  return OutboxRead{.outbox = std::move(*outbox), .damaged = false};
}

}  // namespace

Result<AuthoredOutbox> read_authored_outbox(const AuthoredState& state, std::string_view attempt_id) {
  auto read = read_outbox_file(state, attempt_id);
  if (!read) return fail(read.error());
  return std::move(read->outbox);
}

Result<void> write_authored_outbox(const AuthoredState& state, std::string_view attempt_id,
                                   const AuthoredOutbox& outbox) {
  return task::folders::write_task_state_file(state.eng.dirs, attempt_id, kOutboxExt, json::to_indented_json_text(outbox));
}

Result<AuthoredOutbox> update_authored_outbox(AuthoredState& state, std::string_view attempt_id,
                                              const std::function<void(AuthoredOutbox&)>& change) {
  std::lock_guard hold(state.outbox_locks.for_task(attempt_id));
  auto read = read_outbox_file(state, attempt_id);
  if (!read) return fail(read.error());
  if (read->damaged) {
    // The answers it held are the candidate's: kept for recovery, not overwritten.
    auto path = state.eng.dirs.state_file_path(attempt_id, kOutboxExt);
    if (!path) return fail(path.error());
    auto folder = task::folders::make_task_state_folder(state.eng.dirs);
    if (!folder) return fail(folder.error());
    const std::string name = path->filename().string();
    auto kept = set_aside_at(folder->get(), name.c_str(), name + ".damaged");
    if (!kept && kept.error() != ENOENT) {
      return fail(io_error_to_app_error(std::error_code(kept.error(), std::generic_category())));
    }
  }
  change(read->outbox);
  if (auto written = write_authored_outbox(state, attempt_id, read->outbox); !written) return fail(written.error());
  return std::move(read->outbox);
}

}  // namespace varnex::task::authored
