#include "sync/sync_push.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "events/session_events.hpp"
#include "command/command_row.hpp"
#include "records/json/json.hpp"
#include "sim_api/sim_calls.hpp"
#include "session/session_files.hpp"
#include "sync/take_intent.hpp"
#include "sync/workspace_snapshot.hpp"
#include "files/file_read.hpp"
#include "files/folder_listing.hpp"
#include "util/sha256.hpp"
#include "util/time.hpp"
#include "workspace/workspace_folder.hpp"
#include "workspace/workspace_path.hpp"
#include "workspace/workspace_restore.hpp"

namespace varnex::sync {
namespace fs = std::filesystem;

namespace {

// What a push sent of one file, without its text: the body holds the texts
// once and is gone when the answer is in.
struct SentFile {
  std::string path;
  std::string sha256;
  std::uint64_t bytes = 0;
};
// In byte order of the paths, as the snapshot hands them over.
using SentFiles = std::vector<SentFile>;

// Whether the file at `path` is still what the push sent of it (none: it
// sent none). Looked at as the snapshot reads it, from the workspace down,
// never through a link; a file is read only up to what was sent, so one
// grown since is neither it nor read whole.
bool still_as_sent(int workspace_fd, const std::string& path, const SentFile* sent) {
  const std::size_t slash = path.rfind('/');
  auto folder = open_folder_below(workspace_fd, slash == std::string::npos ? "" : path.substr(0, slash));
  if (!folder) return sent == nullptr;
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (sent == nullptr) {
    struct stat st {};
    return ::fstatat(folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode);
  }
  BoundedRead read = read_bounded_file_at(folder->get(), name.c_str(), sent->bytes, FinalLink::Refuse);
  return read.status == BoundedReadStatus::Read && sha256_hex(read.bytes) == sent->sha256;
}

// Whether the push's snapshot left `path` out: the entry itself or a folder
// above it.
bool left_out_by_push(const LeftOutEntries& left_out, const std::string& path) {
  return std::any_of(left_out.begin(), left_out.end(), [&](const LeftOutEntry& entry) {
    return entry.path == path || (entry.path.ends_with('/') && path.starts_with(entry.path));
  });
}

// The marks of `dirty_before` a successful push carried: the file still as
// it was sent (or still gone). Read outside the journal's lock, so a save
// never waits for these reads; `apply_pushed_marks` then drops only those
// no save marked since `since`.
struct PushedMarks {
  std::vector<std::string> carried;  // byte order
  std::uint64_t since = 0;
};
PushedMarks judge_pushed_marks(SyncState& sync, const fs::path& root, const std::vector<std::string>& dirty_before,
                               const SentFiles& sent, const LeftOutEntries& left_out) {
  // Taken under the journal's lock, which a save holds from its mark to its
  // end: every save marked after this number is one these reads may have
  // met half done, and its mark stays.
  PushedMarks out{.carried = {}, .since = sync.marks_so_far()};
  auto workspace = workspace::open_workspace(root);
  for (const auto& path : dirty_before) {
    // Marks no push can ever carry would otherwise stay for ever; a saved
    // file a tool has since made a program or a link is named as left out.
    bool carried = left_out_of_snapshot(path) || left_out_by_push(left_out, path);
    if (!carried && workspace) {
      const auto it = std::lower_bound(sent.begin(), sent.end(), path,
                                       [](const SentFile& file, const std::string& p) { return file.path < p; });
      const bool was_sent = it != sent.end() && it->path == path;
      carried = still_as_sent(workspace->get(), path, was_sent ? &*it : nullptr);
    }
    if (carried) out.carried.push_back(path);
  }
  if (sync.after_push_reads) sync.after_push_reads();
  return out;
}

// Inside the journal's update: drops the carried marks no save made again
// since they were judged.
void apply_pushed_marks(const SyncState& sync, std::vector<std::string>& dirty, const PushedMarks& marks) {
  std::erase_if(dirty, [&](const std::string& path) {
    return std::binary_search(marks.carried.begin(), marks.carried.end(), path) &&
           !sync.marked_since(path, marks.since);
  });
}

// The workspace's state save, written as it is read: the body text and what
// it carried.
struct PushBody {
  fs::path root;
  std::string text;
  SentFiles sent;
  LeftOutEntries left_out;
};

// One JSON string as the state save writes it.
std::string json_string(std::string_view text) {
  json::JsonWriter writer;
  writer.string(text);
  return writer.take();
}

// The bytes `text` takes in the body as a JSON string, quotes included: two
// for " and \ and the controls with a letter of their own, six for any
// other control. It only sizes the body: a miscount costs a copy of it,
// never a wrong byte.
std::uint64_t json_string_bytes(std::string_view text) {
  std::uint64_t bytes = text.size() + 2;
  for (const unsigned char c : text) {
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    const bool short_form = c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    bytes += short_form ? 1 : 5;
  }
  return bytes;
}

// `text` appended as one JSON string, escaped a piece at a time (each byte
// on its own, so a piece may end anywhere): no escaped copy of a whole file
// stands beside the body.
void append_json_string(std::string& out, std::string_view text) {
  constexpr std::size_t kPiece = 64 << 10;
  out.push_back('"');
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    const std::string piece = json_string(text.substr(at, kPiece));
    out.append(piece, 1, piece.size() - 2);
  }
  out.push_back('"');
}

// A body that could not be held: Io "cannot sync: the workspace's files need
// at least {bytes} bytes as sent, more than this computer's {limit} bytes of
// memory".
AppError body_too_large(std::uint64_t bytes) {
  return AppError::io(fmt::format(
      "cannot sync: the workspace's files need at least {} bytes as sent, more than this computer's {} bytes of memory",
      bytes, workspace::file_memory_limit()));
}

// {"baseRevision":N,"workspace":{"files":{path: text, …}}}: the text
// state_save_body writes for a patch holding only the workspace value of
// these files (the snapshot comes in byte order of its paths, one pair a
// path, as the value's keys stand), made straight from the snapshot while it
// is read. No list of the files' texts and no JSON value of them is built
// beside it: the body is the one copy of the workspace a push holds.
Result<PushBody> take_push_body(session::SessionCore& core, std::uint64_t base_revision) {
  auto root = core.state.get_workspace_root();
  if (!root) return fail(root.error());
  PushBody body{.root = std::move(*root), .text = {}, .sent = {}, .left_out = {}};
  // A file or a workspace larger than memory is refused here, before
  // anything is read or sized for it.
  const std::uint64_t limit = workspace::file_memory_limit();
  const auto estimate = workspace_bytes_estimate(body.root);
  if (!estimate) return fail(estimate.error());
  if (*estimate > limit) return fail(body_too_large(*estimate));
  body.text = fmt::format(R"({{"baseRevision":{},"workspace":{{"files":{{)", base_revision);
  // Room for the whole body at once, so it is never copied as it grows: the
  // files' sizes, and an eighth more for escapes and names (room not written
  // to costs no memory).
  body.text.reserve(static_cast<std::size_t>(std::min(*estimate + *estimate / 8 + (64 << 10), limit)));
  std::uint64_t read = 0;  // of the files' texts
  std::uint64_t taken = 0;  // in the body, of names and texts
  std::optional<std::uint64_t> overflow;
  auto snapshot = visit_sorted_workspace_snapshot(
      body.root,
      [&](std::string path, std::string text) {
        if (overflow) return;
        const std::uint64_t sent = json_string_bytes(path) + json_string_bytes(text) + 2;  // "," and ":"
        const std::uint64_t needed = body.text.size() + sent + 3;                          // and "}}}"
        read += text.size();
        taken += sent;
        if (needed > limit) {
          overflow = needed;
          return;
        }
        if (needed > body.text.capacity()) {
          // Escapes took more than the eighth: the room is sized again, once,
          // for this file and the rest grown as the files so far grew, so a
          // large file of escapes costs one body, not a doubling one beside
          // a copy of it.
          const std::uint64_t rest = *estimate > read ? *estimate - read : 0;
          const double growth = std::max(9.0 / 8, static_cast<double>(taken) / static_cast<double>(std::max(read, std::uint64_t{1})));
          const std::uint64_t room = std::max(needed + static_cast<std::uint64_t>(static_cast<double>(rest) * growth) +
                                                  (64 << 10),
                                              body.text.capacity() + body.text.capacity() / 2);
          body.text.reserve(static_cast<std::size_t>(std::min(room, limit)));
        }
        if (!body.sent.empty()) body.text.push_back(',');
        append_json_string(body.text, path);
        body.text.push_back(':');
        append_json_string(body.text, text);
        body.sent.push_back({.path = std::move(path), .sha256 = sha256_hex(text), .bytes = text.size()});
      },
      core.before_step, &body.left_out);
  if (!snapshot) return fail(snapshot.error());
  core.sync.set_left_out(body.left_out);
  if (overflow) return fail(body_too_large(*overflow));
  body.text += "}}}";
  return body;
}

// The allocator keeps what a large push freed (in the arena of the worker
// that ran it) unless it is asked to hand it back.
constexpr std::size_t kTrimAfterBytes = 1 << 20;

Result<sim_api::StateSaveOutcome> push(auth::AuthContext& auth, const session::SessionState& state,
                                        std::string body) {
  auto session_id = state.get_platform_session_id();
  if (!session_id) return fail(session_id.error());
  const bool large = body.size() >= kTrimAfterBytes;
  auto outcome = sim_api::save_session_state_body(auth, platform::new_platform_client(), *session_id,
                                                   std::move(body));
  if (large) malloc_trim(0);
  return outcome;
}

// A failed push, local or on the platform: counted and its text kept.
void record_failure(session::SessionCore& core, const AppError& error) {
  (void)core.sync.update([&](Journal& journal) {
    journal.attempts += 1;
    journal.last_error = error_message(error);
  });
  core.sync.with_phase([](SyncPhase& phase) {
    if (phase == SyncPhase::syncing) phase = SyncPhase::sync_failed;
  });
}

}  // namespace

Result<SyncSummary> sync_now(auth::AuthContext& auth, session::SessionCore& core, AppHandle* app) {
  if (auto active = core.state.require_active_session(); !active) return fail(active.error());
  auto run = hold_sync_runs(core);

  const Journal before = core.sync.load();
  const SyncPhase phase = core.sync.phase();
  if ((before.dirty_paths.empty() && phase != SyncPhase::sync_failed) || phase == SyncPhase::conflict) {
    return core.sync.sync_status();
  }
  core.sync.with_phase([](SyncPhase& p) {
    if (p != SyncPhase::conflict) p = SyncPhase::syncing;
  });
  core.sync.emit_sync_changed(app);

  // The run's lock keeps every other save of the state from moving the
  // revision while the snapshot is read.
  const std::uint64_t base = core.state.get_server_revision();
  const auto reading = core.sync.reading_for_push();
  auto snapshot = take_push_body(core, base);
  if (!snapshot) {
    // A local failure must not leave the indicator spinning.
    record_failure(core, snapshot.error());
    core.sync.emit_sync_changed(app);
    return fail(snapshot.error());
  }
  auto outcome = push(auth, core.state, std::move(snapshot->text));
  Result<void> stored;

  if (!outcome) {
    if (outcome.error().kind() == ErrorKind::NoSession) {
      record_failure(core, outcome.error());
      core.sync.emit_sync_changed(app);
      return fail(outcome.error());
    }
    record_failure(core, outcome.error());
  } else if (const auto* conflict = std::get_if<sim_api::StateConflicted>(&*outcome)) {
    const std::uint64_t revision = conflict->revision;
    stored = session::store_server_revision(core.state, revision);
    (void)core.sync.update([&](Journal& journal) {
      journal.conflict_server_rev = revision;
      journal.last_error = fmt::format(
          "another session changed this assignment (server revision {}); your local work is untouched", revision);
    });
    core.sync.set_phase(SyncPhase::conflict);
    (void)events::record_session_event(auth, core, "sync_conflict", nlohmann::json{{"server_revision", revision}});
  } else {
    const std::uint64_t revision = std::get<sim_api::StateSaved>(*outcome).revision;
    stored = session::store_server_revision(core.state, revision);
    if (core.sync.before_push_marks) core.sync.before_push_marks();
    const PushedMarks marks = judge_pushed_marks(core.sync, snapshot->root, before.dirty_paths, snapshot->sent, snapshot->left_out);
    bool marks_left = false;
    (void)core.sync.update([&](Journal& journal) {
      apply_pushed_marks(core.sync, journal.dirty_paths, marks);
      marks_left = !journal.dirty_paths.empty();
      journal.last_synced_rev = revision;
      journal.last_synced_at = rfc3339(core.state.clock());
      journal.attempts = 0;
      journal.last_error.reset();
      journal.conflict_server_rev.reset();
    });
    // A mark the push could not drop (a save it met, one taken back after
    // the push read it) is still to be sent: never `synced` beside it.
    core.sync.with_phase([&](SyncPhase& p) {
      if (p == SyncPhase::syncing) p = marks_left ? SyncPhase::saved_local : SyncPhase::synced;
    });
    (void)events::record_session_event(auth, core, "sync_completed",
                                       nlohmann::json{{"files", snapshot->sent.size()}, {"revision", revision}});
  }
  core.sync.emit_sync_changed(app);
  // The platform took the save, but a restart would push from a stale base.
  if (!stored) return fail(stored.error());
  return core.sync.sync_status();
}

namespace {

// Saves refused for one scope (they would be overwritten or pruned), and let
// in again at its end unless the take is left to be finished.
struct ResolvingScope {
  SyncState& sync;
  bool reopen = true;
  explicit ResolvingScope(SyncState& s) : sync(s) { sync.set_resolving(true); }
  ~ResolvingScope() {
    if (reopen) sync.set_resolving(false);
  }
  ResolvingScope(const ResolvingScope&) = delete;
  ResolvingScope& operator=(const ResolvingScope&) = delete;
};

// The take itself, from its recorded intent: every file written with the
// revision C, what the platform lacks removed (and its revision with it,
// so a new file there starts again from 0), then the journal, whose marks
// go only where the disk holds what the take left there. Run again whole
// after an interruption: each step leaves what it would leave the first
// time. The intent goes last; until then saves stay refused.
Result<void> apply_take(auth::AuthContext& auth, session::SessionCore& core, AppHandle* app, const fs::path& root,
                        const TakeIntent& intent) {
  auto opened = workspace::open_workspace(root);
  if (!opened) return fail(opened.error());
  const int workspace_fd = opened->get();
  const std::uint64_t conflict_rev = intent.conflict_server_rev;
  std::vector<std::string> restored;
  SentFiles written;
  for (const auto& file : intent.files) {
    if (core.sync.before_take_write) core.sync.before_take_write(file.path);
    if (auto done = workspace::restore_workspace_file(workspace_fd, file.path, file.text, core.before_step); !done) {
      return done;
    }
    if (auto rev = core.state.set_file_revision(file.path, conflict_rev); !rev) return rev;
    restored.push_back(file.path);
    written.push_back({.path = file.path, .sha256 = sha256_hex(file.text), .bytes = file.text.size()});
  }
  if (core.sync.before_take_write) core.sync.before_take_write("");
  auto pruned = workspace::prune_workspace_files(workspace_fd, restored, core.before_step);
  if (!pruned) return fail(pruned.error());
  if (auto forgot = core.state.forget_file_revisions(*pruned); !forgot) return forgot;
  auto stored = session::store_server_revision(core.state, conflict_rev);
  // A mark stays only where the disk does not hold what the take left.
  std::sort(written.begin(), written.end(), [](const SentFile& a, const SentFile& b) { return a.path < b.path; });
  const PushedMarks marks = judge_pushed_marks(core.sync, root, core.sync.load().dirty_paths, written, {});
  events::record_sync_conflict_resolved(auth, core, app, "take_remote",
                                        nlohmann::json{{"files", restored.size()}, {"revision", conflict_rev}},
                                        [&](std::vector<std::string>& dirty) { apply_pushed_marks(core.sync, dirty, marks); });
  remove_take_intent(root);
  return stored;
}

Result<void> take_remote(auth::AuthContext& auth, session::SessionCore& core, AppHandle* app,
                         std::uint64_t conflict_rev) {
  auto client = platform::new_platform_client();
  auto session_id = core.state.get_platform_session_id();
  if (!session_id) return fail(session_id.error());
  auto fetched = sim_api::fetch_session(auth, client, *session_id);
  if (!fetched) return fail(fetched.error());
  const auto& workspace = fetched->state.workspace;
  const nlohmann::json* files = nullptr;
  if (workspace.is_object()) {
    if (const auto it = workspace.find("files"); it != workspace.end()) files = &*it;
  }
  if (files == nullptr || !files->is_object() || files->empty()) {
    return fail(AppError::execution(
        "the server has no file snapshot to restore; your local work is unchanged — use “Keep my version” to push it"));
  }
  auto root = core.state.get_workspace_root();
  if (!root) return fail(root.error());
  // Every platform path is checked like the page's, and keyed the same way,
  // before the first is written: a copy the rule refuses anywhere leaves the
  // candidate's files as they were, as the conflict banner tells them.
  // nlohmann's objects iterate in byte order of their keys.
  TakeIntent intent{.conflict_server_rev = conflict_rev, .files = {}};
  for (const auto& [path, value] : files->items()) {
    auto normal = workspace::check_workspace_path(path);
    if (!normal) return fail(normal.error());
    intent.files.push_back({.path = std::move(*normal), .text = value.is_string() ? value.get<std::string>() : std::string()});
  }
  // No save lands from here on until the take is done, and the intent is on
  // the disk before the first write: a run killed part way is finished at
  // the next start, never shown as a conflict over untouched work.
  ResolvingScope resolving(core.sync);
  if (auto recorded = save_take_intent(*root, intent); !recorded) return recorded;
  auto taken = apply_take(auth, core, app, *root, intent);
  // Part of it written: saves wait for the take to be finished (by another
  // "Use server version" or the next start).
  if (!taken && take_intent_present(*root)) resolving.reopen = false;
  return taken;
}

}  // namespace

Result<bool> finish_interrupted_take(auth::AuthContext& auth, session::SessionCore& core, AppHandle* app) {
  if (!core.state.require_active_session()) return false;
  auto root = core.state.get_workspace_root();
  if (!root || !take_intent_present(*root)) return false;
  auto run = hold_sync_runs(core);
  auto intent = load_take_intent(*root);
  if (!intent) {
    return fail(AppError::io("the record of an interrupted “Use server version” in .varnex cannot be read"));
  }
  ResolvingScope resolving(core.sync);
  auto taken = apply_take(auth, core, app, *root, *intent);
  if (!taken) {
    resolving.reopen = false;
    return fail(taken.error());
  }
  core.sync.emit_sync_changed(app);
  return true;
}

namespace {

Result<void> keep_local(auth::AuthContext& auth, session::SessionCore& core, AppHandle* app,
                        std::uint64_t conflict_rev) {
  auto root = core.state.get_workspace_root();
  if (!root) return fail(root.error());
  if (take_intent_present(*root)) {
    return fail(AppError::execution(
        "the server's version was being put in place when Varnex stopped, so some files already hold its text; "
        "choose “Use server version” to finish — keeping your version now would send the server's text as yours"));
  }
  const Journal before = core.sync.load();
  const auto reading = core.sync.reading_for_push();
  auto snapshot = take_push_body(core, conflict_rev);
  if (!snapshot) return fail(snapshot.error());
  auto outcome = push(auth, core.state, std::move(snapshot->text));
  if (!outcome) return fail(outcome.error());
  if (const auto* again = std::get_if<sim_api::StateConflicted>(&*outcome)) {
    const std::uint64_t revision = again->revision;
    auto stored = session::store_server_revision(core.state, revision);
    (void)core.sync.update([&](Journal& journal) {
      journal.conflict_server_rev = revision;
      journal.last_error = fmt::format(
          "the server changed again while resolving (revision {}); choose again — nothing was overwritten", revision);
    });
    return stored;
  }
  const std::uint64_t revision = std::get<sim_api::StateSaved>(*outcome).revision;
  auto stored = session::store_server_revision(core.state, revision);
  if (core.sync.before_push_marks) core.sync.before_push_marks();
  // A save made while the local work was on the wire keeps its mark, as
  // after sync_now.
  const PushedMarks marks = judge_pushed_marks(core.sync, snapshot->root, before.dirty_paths, snapshot->sent, snapshot->left_out);
  events::record_sync_conflict_resolved(
      auth, core, app, "keep_local", nlohmann::json{{"overrode_server_rev", conflict_rev}, {"revision", revision}},
      [&](std::vector<std::string>& dirty) { apply_pushed_marks(core.sync, dirty, marks); });
  return stored;
}

}  // namespace

Result<SyncSummary> resolve_sync_conflict(auth::AuthContext& auth, session::SessionCore& core, AppHandle* app,
                                          std::string_view strategy) {
  if (auto active = core.state.require_active_session(); !active) return fail(active.error());
  auto run = hold_sync_runs(core);

  if (core.sync.phase() != SyncPhase::conflict) {
    return fail(AppError::execution("there is no pending sync conflict to resolve"));
  }
  const auto conflict_rev = core.sync.load().conflict_server_rev;
  if (!conflict_rev) return fail(AppError::execution("conflict state without a server revision"));
  Result<void> done;
  if (strategy == "take_remote") {
    done = take_remote(auth, core, app, *conflict_rev);
  } else if (strategy == "keep_local") {
    done = keep_local(auth, core, app, *conflict_rev);
  } else {
    return fail(AppError::execution(
        fmt::format("unknown conflict strategy: {} (expected keep_local or take_remote)", strategy)));
  }
  if (!done) return fail(done.error());
  core.sync.emit_sync_changed(app);
  return core.sync.sync_status();
}

std::unique_lock<std::mutex> hold_sync_runs(session::SessionCore& core) {
  return std::unique_lock<std::mutex>(core.sync_run);
}

void register_sync_push_commands(CommandTable& table, session::SessionCore& core, auth::AuthContext& auth) {
  table.add(async_command(
      "sync_now", with_args(args::app()), [&core, &auth](AppHandle& app) { return sync_now(auth, core, &app); },
      json::WriteResult{}));
  table.add(async_command(
      "resolve_sync_conflict", with_args(args::app(), args::text("strategy")),
      [&core, &auth](AppHandle& app, const std::string& strategy) {
        return resolve_sync_conflict(auth, core, &app, strategy);
      },
      json::WriteResult{}));
}

}  // namespace varnex::sync
