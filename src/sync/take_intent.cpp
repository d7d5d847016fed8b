/*
 * Stores a take's record as one JSON file in the workspace's state folder, each call opening that
 * folder anew and reaching the file by its fixed name below the descriptor.
 */
#include "sync/take_intent.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/atomic_file.hpp"
#include "session/state_folder.hpp"
#include "workspace/workspace_folder.hpp"

namespace varnex::sync {

Result<void> save_take_intent(const std::filesystem::path& root, const TakeIntent& intent) {
  // Only saving asks for a missing folder to be created; the other calls treat one they cannot
  // open as holding no record.
  auto folder = session::open_state_folder(root, session::MissingStateFolder::create);
  if (!folder) return fail(folder.error());
  return write_file_atomic_in(folder->get(), session::kTakeIntentName, json::to_json_text(intent));
}

std::optional<TakeIntent> load_take_intent(const std::filesystem::path& root) {
  auto folder = session::open_state_folder(root);
  if (!folder) return std::nullopt;
  // As large as the platform's copy: bounded as a workspace file is.
  auto [read, bytes] = workspace::read_within_memory(folder->get(), session::kTakeIntentName);
  (void)bytes;
  // Absent, too large and unreadable all give none, so finish_interrupted_take asks
  // take_intent_present first to tell a damaged record from no record.
  if (read.status != BoundedReadStatus::Read) return std::nullopt;
  auto intent = json::read_json<TakeIntent>(read.bytes);
  if (!intent) return std::nullopt;
  return std::move(*intent);
}

bool take_intent_present(const std::filesystem::path& root) {
  auto folder = session::open_state_folder(root);
  if (!folder) return false;
  struct stat st {};
  // Any entry of that name counts, even a dangling link, since the link itself is examined.
  return ::fstatat(folder->get(), session::kTakeIntentName, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void remove_take_intent(const std::filesystem::path& root) {
  auto folder = session::open_state_folder(root);
  if (!folder) return;
  (void)::unlinkat(folder->get(), session::kTakeIntentName, 0);
}

}  // namespace varnex::sync
