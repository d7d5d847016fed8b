#include "events/event_log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "util/file_read.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

namespace varnex::events {
namespace fs = std::filesystem;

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

Result<fs::path> events_log_path(const session::SessionState& state) {
  auto root = state.get_workspace_root();
  if (!root) return fail(root.error());
  return *root / ".varnex" / "events.jsonl";
}

Result<std::uint64_t> append_event_line(const session::SessionState& state, EventSeqCounter& counter, Event event) {
  auto path = events_log_path(state);
  if (!path) return fail(path.error());
  int fd = ::open(path->c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(io_error_from_errno(errno));
  // Appenders of this process and of a crashed earlier one meet here: the
  // check of the last line and the write go together under the file's lock.
  ::flock(fd, LOCK_EX);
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
  int err = errno;
  ::close(fd);
  if (written < 0) return fail(io_error_from_errno(err));
  if (static_cast<std::size_t>(written) != line.size()) return fail(io_error_from_errno(EIO));
  return event.seq;
}

Result<void> record_local_event(const session::SessionState& state, EventSeqCounter& counter, std::string_view kind,
                                const nlohmann::json& payload) {
  if (!state.get_workspace_root()) return {};
  Event event;
  event.ts = now_rfc3339();
  event.kind = std::string(kind);
  event.payload = payload;
  auto appended = append_event_line(state, counter, std::move(event));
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

Result<std::vector<Event>> parse_event_log(std::string_view text) {
  std::vector<Event> out;
  bool closed = text.empty() || text.back() == '\n';
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode_white_space(line);
    if (line.empty()) continue;
    auto fail_line = [&](std::string message) -> std::optional<AppError> {
      // A crash mid-append leaves the last line without its line feed.
      if (last && !closed) return std::nullopt;
      return AppError::io(std::move(message));
    };
    if (line.front() != '{') {
      auto value = json::read_json_value(line);
      if (auto e = fail_line(value ? std::string("invalid type: expected struct Event") : value.error().display())) {
        return fail(*e);
      }
      continue;
    }
    auto event = json::read_json<Event>(line);
    if (!event) {
      if (auto e = fail_line(event.error().display())) return fail(*e);
      continue;
    }
    out.push_back(std::move(*event));
  }
  return out;
}

Result<std::vector<Event>> get_events(const session::SessionState& state, EventSeqCounter& counter) {
  auto path = events_log_path(state);
  if (!path) return fail(path.error());
  std::error_code ec;
  auto status = fs::status(*path, ec);
  if (ec || !fs::exists(status)) return std::vector<Event>{};
  auto read = read_capped_file(*path, kStateFileMaxBytes);
  if (!read) return fail(read.error());
  std::string text = std::move(*read);
  if (!is_valid_utf8(text)) return fail(AppError::io("stream did not contain valid UTF-8"));
  auto events = parse_event_log(text);
  if (!events) return events;
  for (const auto& event : *events) counter.raise_past(event.seq);
  return events;
}

}  // namespace varnex::events
