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
#include "sync/files_body.hpp"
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
  std::string sha256;  // of the text sent, for a path marked dirty before the snapshot; else empty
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

// Drops from `dirty` the marks a successful push carried: marked before its
// snapshot was taken, and the file still as it was sent (or still gone).
// Run under the journal's lock, which a save holds from its mark until it
// is kept or taken back, so a file is never judged while a save changes it;
// only these paths are looked at.
void drop_pushed_marks(std::vector<std::string>& dirty, const fs::path& root,
                       const std::vector<std::string>& dirty_before, const SentFiles& sent) {
  auto workspace = workspace::open_workspace(root);
  std::erase_if(dirty, [&](const std::string& path) {
    if (std::find(dirty_before.begin(), dirty_before.end(), path) == dirty_before.end()) return false;
    // Marks no push can ever carry would otherwise stay for ever.
    if (left_out_of_snapshot(path)) return true;
    if (!workspace) return false;
    const auto it = std::lower_bound(sent.begin(), sent.end(), path,
                                     [](const SentFile& file, const std::string& p) { return file.path < p; });
    const bool was_sent = it != sent.end() && it->path == path;
    return still_as_sent(workspace->get(), path, was_sent ? &*it : nullptr);
  });
}

// The workspace's state save, written as it is read: the body text and what
// it carried.
struct PushBody {
  fs::path root;
  std::string text;
  SentFiles sent;
};

// {"baseRevision":N,"workspace":{"files":{path: text, …}}}: the text
// state_save_body writes for a patch holding only the workspace value of
// these files (the snapshot comes in byte order of its paths, one pair a
// path, as the value's keys stand), made straight from the snapshot while it
// is read (files_body.hpp). Of the files it keeps the path and the length
// sent, and the SHA-256 only of those marked dirty before (`dirty_before`),
// the only ones whose marks the answer may drop.
Result<PushBody> take_push_body(const session::SessionCore& core, std::uint64_t base_revision,
                                const std::vector<std::string>& dirty_before) {
  auto root = core.state.get_workspace_root();
  if (!root) return fail(root.error());
  PushBody body{.root = std::move(*root), .text = {}, .sent = {}};
  std::vector<std::string> marked = dirty_before;
  std::sort(marked.begin(), marked.end());
  std::optional<Sha256> digest;
  FileTap tap{
      .begin = [&](const std::string& path) {
        digest.reset();
        if (std::binary_search(marked.begin(), marked.end(), path)) digest.emplace();
      },
      .piece = [&](std::string_view piece) {
        if (digest) digest->update(piece);
      },
      .end = [&](const std::string& path, std::uint64_t bytes) {
        body.sent.push_back({.path = path, .sha256 = digest ? digest->finish_hex() : std::string(), .bytes = bytes});
      }};
  body.text = fmt::format(R"({{"baseRevision":{},"workspace":{{"files":{{)", base_revision);
  auto files = append_file_members(body.text, body.root, {.bytes = 3}, "sync", tap, core.before_step);
  if (!files) return fail(files.error());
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
  auto snapshot = take_push_body(core, base, before.dirty_paths);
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
    (void)core.sync.update([&](Journal& journal) {
      drop_pushed_marks(journal.dirty_paths, snapshot->root, before.dirty_paths, snapshot->sent);
      journal.last_synced_rev = revision;
      journal.last_synced_at = rfc3339(core.state.clock());
      journal.attempts = 0;
      journal.last_error.reset();
      journal.conflict_server_rev.reset();
    });
    core.sync.with_phase([](SyncPhase& p) {
      if (p == SyncPhase::syncing) p = SyncPhase::synced;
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
  auto opened = workspace::open_workspace(*root);
  if (!opened) return fail(opened.error());
  const int workspace_fd = opened->get();
  // Every platform path is checked like the page's, and keyed the same way,
  // before the first is written: a copy the rule refuses anywhere leaves the
  // candidate's files as they were, as the conflict banner tells them.
  // nlohmann's objects iterate in byte order of their keys.
  std::vector<std::pair<std::string, const nlohmann::json*>> checked;
  for (const auto& [path, value] : files->items()) {
    auto normal = workspace::check_workspace_path(path);
    if (!normal) return fail(normal.error());
    checked.emplace_back(std::move(*normal), &value);
  }
  std::vector<std::string> restored;
  for (const auto& [normal, value] : checked) {
    const std::string text = value->is_string() ? value->get<std::string>() : std::string();
    if (auto written = workspace::restore_workspace_file(workspace_fd, normal, text, core.before_step); !written) return written;
    if (auto rev = core.state.set_file_revision(normal, conflict_rev); !rev) return rev;
    restored.push_back(normal);
  }
  if (auto pruned = workspace::prune_workspace_files(workspace_fd, restored, core.before_step); !pruned) return pruned;
  auto stored = session::store_server_revision(core.state, conflict_rev);
  events::record_sync_conflict_resolved(auth, core, app, "take_remote",
                                        nlohmann::json{{"files", restored.size()}, {"revision", conflict_rev}});
  return stored;
}

Result<void> keep_local(auth::AuthContext& auth, session::SessionCore& core, AppHandle* app,
                        std::uint64_t conflict_rev) {
  const Journal before = core.sync.load();
  auto snapshot = take_push_body(core, conflict_rev, before.dirty_paths);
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
  events::record_sync_conflict_resolved(
      auth, core, app, "keep_local", nlohmann::json{{"overrode_server_rev", conflict_rev}, {"revision", revision}},
      [&](std::vector<std::string>& dirty) {
        drop_pushed_marks(dirty, snapshot->root, before.dirty_paths, snapshot->sent);
      });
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
