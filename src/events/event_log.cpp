#include "events/event_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "session/state_folder.hpp"
#include "files/file_lock.hpp"
#include "files/file_lines.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"
#include "files/unique_fd.hpp"
#include "util/uuid.hpp"

namespace varnex::events {
namespace {

struct TornTail {
  off_t cut_at = 0;   // where the unfinished line begins
  bool keep = false;  // the line is a whole event that only lacks its line feed
};

// The last line of the log when it lacks its line feed (a crash mid-append).
std::optional<TornTail> torn_tail(int fd, off_t size) {
  char last = '\n';
  if (::pread(fd, &last, 1, size - 1) != 1 || last == '\n') return std::nullopt;
  // Lines are short; read back far enough to find the previous line feed.
  off_t from = size;
  std::string tail;
  while (from > 0) {
    off_t step = std::min<off_t>(from, 64 * 1024);
    std::string block(static_cast<std::size_t>(step), '\0');
    if (::pread(fd, block.data(), block.size(), from - step) != static_cast<ssize_t>(step)) return std::nullopt;
    from -= step;
    tail.insert(0, block);
    if (auto lf = tail.rfind('\n'); lf != std::string::npos) {
      from += static_cast<off_t>(lf) + 1;
      tail.erase(0, lf + 1);
      break;
    }
  }
  auto trimmed = trim_unicode_white_space(tail);
  bool whole = !trimmed.empty() && trimmed.front() == '{' && json::read_json<Event>(trimmed).has_value();
  return TornTail{from, whole};
}

}  // namespace

namespace {

constexpr const char* kLogName = "events.jsonl";

// The active workspace's state folder, which must exist: the log is never
// where it would make one.
Result<UniqueFd> open_log_folder(const session::SessionState& state) {
  auto root = state.get_workspace_root();
  if (!root) return fail(root.error());
  return session::open_state_folder(*root);
}

}  // namespace

Result<HeldEventLog> hold_event_log(const session::SessionState& state) {
  auto folder = open_log_folder(state);
  if (!folder) return fail(folder.error());
  // A link in the log's place is refused, never appended through.
  UniqueFd log(::openat(folder->get(), kLogName, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!log) return fail(io_error_from_errno(errno));
  // Appenders of this process, of another client on this workspace and of a
  // crashed earlier one meet here: the check of the last line and the write
  // go together under the file's lock, which one stopped mid-append holds
  // for no longer than the bound.
  const LockWait& wait = state.event_log_wait;
  auto locked = lock_exclusive_within(log.get(), wait);
  if (!locked) return fail(io_error_from_errno(locked.error()));
  if (!*locked) {
    std::string shown = std::string(session::kStateFolder) + "/" + kLogName;
    if (auto root = state.get_workspace_root()) shown = (*root / shown).string();
    return fail(AppError::io(fmt::format(
        "the session's event log {} is held by another program and was not let go within {} ms; nothing was "
        "saved, try again",
        shown, wait.bound.count())));
  }
  return HeldEventLog{std::move(log)};
}

Result<std::uint64_t> append_event_line(HeldEventLog& log, EventSeqCounter& counter, Event event) {
  const int fd = log.fd.get();
  event.seq = counter.take();
  std::string line = json::to_json_line(event);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    if (auto torn = torn_tail(fd, info.st_size)) {
      if (torn->keep) {
        line.insert(line.begin(), '\n');
      } else if (::ftruncate(fd, torn->cut_at) != 0) {
        line.insert(line.begin(), '\n');
      }
    }
  }
  ssize_t written = ::write(fd, line.data(), line.size());
  if (written < 0) return fail(io_error_from_errno(errno));
  if (static_cast<std::size_t>(written) != line.size()) return fail(io_error_from_errno(EIO));
  return event.seq;
}

Result<std::uint64_t> append_event_line(const session::SessionState& state, EventSeqCounter& counter, Event event) {
  auto log = hold_event_log(state);
  if (!log) return fail(log.error());
  return append_event_line(*log, counter, std::move(event));
}

namespace {

Event local_event(const session::SessionState& state, std::string_view kind, const nlohmann::json& payload) {
  Event event;
  event.ts = rfc3339(state.clock());
  event.kind = std::string(kind);
  event.payload = payload;
  return event;
}

}  // namespace

Result<void> record_local_event(HeldEventLog& log, const session::SessionState& state, EventSeqCounter& counter,
                                std::string_view kind, const nlohmann::json& payload) {
  auto appended = append_event_line(log, counter, local_event(state, kind, payload));
  if (!appended) return fail(appended.error());
  return {};
}

Result<void> record_local_event(const session::SessionState& state, EventSeqCounter& counter, std::string_view kind,
                                const nlohmann::json& payload) {
  if (!state.get_workspace_root()) return {};
  auto appended = append_event_line(state, counter, local_event(state, kind, payload));
  if (!appended) return fail(appended.error());
  return {};
}

std::optional<EventPost> map_event_kind(std::string_view kind, const nlohmann::json& payload) {
  struct Row {
    std::string_view kind;
    std::string_view type;
    bool brief;
  };
  static constexpr Row rows[] = {
      {"tests_run", "workspace_action", false},     {"file_saved", "workspace_action", false},
      {"message_sent", "workspace_action", false},  {"milestone_acknowledged", "workspace_action", false},
      {"brief_opened", "resource_opened", true},    {"task_reopened", "task_reopened", false},
      {"task_completed", "task_completed", false},  {"curveball_acknowledged", "curveball_acknowledged", false},
  };
  for (const auto& row : rows) {
    if (row.kind != kind) continue;
    EventPost post;
    post.eventType = std::string(row.type);
    if (row.brief) post.resourceId = "brief";
    nlohmann::json body = payload;
    if (body.is_null()) body = nlohmann::json::object();
    // Texts, numbers, lists and flags from the page go on as they came.
    if (body.is_object() && !body.contains("local_kind")) body["local_kind"] = std::string(kind);
    post.payload = std::move(body);
    post.clientEventId = "varnex-desktop-" + random_uuid_v4();
    return post;
  }
  return std::nullopt;
}

Result<std::optional<Event>> read_log_line(std::string_view line, bool unterminated) {
  if (!is_valid_utf8(line)) return fail(AppError::io("stream did not contain valid UTF-8"));
  line = trim_unicode_white_space(line);
  if (line.empty()) return std::optional<Event>();
  // A crash mid-append leaves the last line without its line feed.
  auto damaged = [unterminated](std::string message) -> Result<std::optional<Event>> {
    if (unterminated) return std::optional<Event>();
    return fail(AppError::io(std::move(message)));
  };
  if (line.front() != '{') {
    auto value = json::read_json_value(line);
    return damaged(value ? std::string("invalid type: expected struct Event") : value.error().display());
  }
  auto event = json::read_json<Event>(line);
  if (!event) return damaged(event.error().display());
  return std::optional<Event>(std::move(*event));
}

namespace {

// Every event of the log in the open state folder to `take`.
Result<std::uint64_t> for_each_event_at(int folder_fd, EventSeqCounter& counter, const EventSink& take) {
  struct stat info {};
  if (::fstatat(folder_fd, kLogName, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::uint64_t{0};
  std::uint64_t count = 0;
  auto read = read_file_lines_at(folder_fd, kLogName, [&](std::string_view line, bool unterminated) -> Result<void> {
    auto event = read_log_line(line, unterminated);
    if (!event) return fail(event.error());
    if (!*event) return {};
    counter.raise_past((*event)->seq);
    ++count;
    return take(std::move(**event));
  });
  if (!read) return fail(read.error());
  return count;
}

// The log's state folder; none (an empty log) when the workspace has none.
Result<std::optional<UniqueFd>> open_log_folder_to_read(const session::SessionState& state) {
  auto root = state.get_workspace_root();
  if (!root) return fail(root.error());
  return session::open_state_folder_if_there(*root);
}

}  // namespace

Result<std::uint64_t> for_each_event(const session::SessionState& state, EventSeqCounter& counter,
                                     const EventSink& take) {
  auto folder = open_log_folder_to_read(state);
  if (!folder) return fail(folder.error());
  if (!*folder) return std::uint64_t{0};
  return for_each_event_at((*folder)->get(), counter, take);
}

Result<std::string> get_events(const session::SessionState& state, EventSeqCounter& counter) {
  auto folder = open_log_folder_to_read(state);
  if (!folder) return fail(folder.error());
  std::string out;
  // The array is the log's lines joined by commas: about the file's size, so
  // the text is allocated once instead of doubling (and copying) as it grows.
  struct stat info {};
  if (*folder && ::fstatat((*folder)->get(), kLogName, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    out.reserve(static_cast<std::size_t>(info.st_size) + 2);
  }
  out.push_back('[');
  if (*folder) {
    auto read = for_each_event_at((*folder)->get(), counter, [&out](Event&& event) -> Result<void> {
      if (out.size() > 1) out.push_back(',');
      out += json::to_json_text(event);
      return {};
    });
    if (!read) return fail(read.error());
  }
  out.push_back(']');
  return out;
}

}  // namespace varnex::events
