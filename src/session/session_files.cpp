#include "session/session_files.hpp"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "session/file_io.hpp"
#include "util/atomic_file.hpp"
#include "util/time.hpp"

namespace varnex::session {
namespace fs = std::filesystem;

namespace {

// Whole seconds since 1970 at which a process started, from the kernel's
// boot time and the process's start in clock ticks.
std::optional<std::int64_t> process_start_seconds(std::uint32_t pid) {
  auto stat = session::read_whole_file(fs::path("/proc") / std::to_string(pid) / "stat", kProcFileMaxBytes);
  auto boot = session::read_whole_file("/proc/stat", kProcFileMaxBytes);
  if (!stat || !boot) return std::nullopt;
  auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  std::string token;
  // Field 22 of the line; the fields after the name start at field 3.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> token)) return std::nullopt;
  }
  long long ticks = 0;
  try {
    ticks = std::stoll(token);
  } catch (...) {
    return std::nullopt;
  }
  auto at = boot->find("\nbtime ");
  if (at == std::string::npos) return std::nullopt;
  long long btime = 0;
  try {
    btime = std::stoll(boot->substr(at + 7));
  } catch (...) {
    return std::nullopt;
  }
  long hz = ::sysconf(_SC_CLK_TCK);
  if (hz <= 0) return std::nullopt;
  return btime + ticks / hz;
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view t) {
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    if (at + n > t.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || t.size() < 20) return std::nullopt;
  if (t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    ++at;
    std::size_t start = at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == start) return std::nullopt;
  }
  int offset = 0;
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om || at + 3 >= t.size() || t[at + 3] != ':') return std::nullopt;
    offset = (*oh * 60 + *om) * 60 * (t[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                  std::chrono::day(static_cast<unsigned>(*day))};
  if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  auto days = std::chrono::sys_days(ymd).time_since_epoch().count();
  return static_cast<std::int64_t>(days) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

Result<fs::path> session_record_path(const SessionState& state, std::string_view session_id) {
  auto folder = state.workspace_folder_for(session_id);
  if (!folder) return fail(folder.error());
  return *folder / ".varnex" / "session.json";
}

Result<fs::path> lock_file_path(const SessionState& state, std::string_view session_id) {
  auto folder = state.workspace_folder_for(session_id);
  if (!folder) return fail(folder.error());
  return *folder / ".varnex" / "lock";
}

Result<fs::path> active_pointer_path(const SessionState& state) {
  auto root = state.sessions_root();
  if (!root) return fail(root.error());
  return *root / "active.json";
}

std::optional<LockFile> read_lock_file(const fs::path& path) {
  auto text = session::read_whole_file(path, kStateFileMaxBytes);
  if (!text) return std::nullopt;
  auto lock = json::read_json<LockFile>(*text);
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

bool lock_is_held(const LockFile& lock) {
  if (lock.pid == 0 || lock.pid == static_cast<std::uint32_t>(::getpid())) return false;
  std::error_code ec;
  auto theirs = fs::read_symlink(fs::path("/proc") / std::to_string(lock.pid) / "exe", ec);
  if (ec) return false;
  auto ours = fs::read_symlink("/proc/self/exe", ec);
  if (ec || theirs != ours) return false;
  auto started = process_start_seconds(lock.pid);
  auto locked_at = parse_rfc3339_seconds(lock.started_at);
  if (!started || !locked_at) return false;
  // The boot time is kept in whole seconds: one second of slack.
  return *started <= *locked_at + 1;
}

Result<void> write_lock_file(const SessionState& state, std::string_view session_id) {
  auto path = lock_file_path(state, session_id);
  if (!path) return fail(path.error());
  std::error_code ec;
  if (fs::exists(*path, ec)) {
    if (auto existing = read_lock_file(*path); existing && lock_is_held(*existing)) {
      return fail(AppError::session_locked(existing->pid));
    }
  }
  if (auto made = make_folders(path->parent_path()); !made) return made;
  LockFile lock{static_cast<std::uint32_t>(::getpid()), rfc3339(state.clock()), std::string(kAppVersion)};
  return write_in_place(*path, json::to_json_text(lock));
}

void remove_lock_file(const SessionState& state, std::string_view session_id) {
  auto path = lock_file_path(state, session_id);
  if (!path) return;
  std::error_code ec;
  fs::remove(*path, ec);
}

void remove_active_pointer(const SessionState& state) {
  auto path = active_pointer_path(state);
  if (!path) return;
  std::error_code ec;
  fs::remove(*path, ec);
}

SessionRecord make_session_record(const SessionRecordFields& f, std::optional<std::string> owner,
                                  std::string saved_at) {
  SessionRecord r;
  static_cast<SessionDetails&>(r) = f;
  r.owner_id = std::move(owner);
  r.platform_session_id = f.platform_session_id.value_or("");
  r.status = std::string(status_name(f.status));
  r.saved_at = std::move(saved_at);
  return r;
}

Result<void> persist_session(SessionState& state) {
  auto fields = state.build_session_record();
  if (!fields || !fields->platform_session_id) return {};
  auto record = make_session_record(*fields, state.current_user_id(), rfc3339(state.clock()));
  auto path = session_record_path(state, record.platform_session_id);
  if (!path) return {};
  // Writers of one record share its temporary file: one at a time.
  std::lock_guard lock(state.record_writes());
  if (auto written = write_file_atomic(*path, json::to_indented_json_text(record)); !written) return written;
  auto pointer = active_pointer_path(state);
  if (!pointer) return {};
  if (auto made = make_folders(pointer->parent_path()); !made) return made;
  return write_in_place(*pointer, json::to_json_text(ActivePointer{record.platform_session_id}));
}

Result<void> store_server_revision(SessionState& state, std::uint64_t revision) {
  state.set_server_revision(revision);
  return persist_session(state);
}

}  // namespace varnex::session
