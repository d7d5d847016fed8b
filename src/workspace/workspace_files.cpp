#include "workspace/workspace_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "command/command_row.hpp"
#include "events/event_log.hpp"
#include "files/file_tree.hpp"
#include "util/sha256.hpp"
#include "util/unicode.hpp"
#include "workspace/left_out.hpp"
#include "workspace/workspace_path.hpp"

namespace varnex::workspace {
namespace fs = std::filesystem;

namespace {

// The scenario's brief at the workspace's top.
constexpr std::string_view kBriefPath = "BRIEF.md";

std::uint64_t current_revision(const session::SessionState& state, std::string_view path) {
  auto rev = state.get_file_revision(path);
  return rev ? *rev : 0;
}

// The revision key of a path: its normal form, or the text itself when it
// has none (the path check that follows refuses it).
std::string revision_key(std::string_view path) {
  auto normal = normal_workspace_path(path);
  return normal ? std::move(*normal) : std::string(path);
}

// A step of a save taken back when the scope ends before the save is kept.
struct TakeBack {
  std::function<void()> undo;
  ~TakeBack() {
    if (undo) undo();
  }
};

}  // namespace

Result<void> walk_workspace_files(const session::SessionState& state, int workspace_fd,
                                  std::vector<WorkspaceFileEntry>& out, const WorkspaceStepHook& before_step) {
  // Only what a snapshot can carry is listed, so the tree, read_file and a
  // push agree on every entry: links (never followed), names the path rule
  // would read as another file, `.git`, FIFOs and devices, and folders
  // deeper than any walk goes are left out, as the sync summary names them.
  // A mount's root shows another file system's files: left out whole.
  const TreeWalkOptions options{
      .skipped_folders = {".varnex"},
      .stop_at_mounts = true,
      .unreadable_folder_prefix = "",
      .before_entering = walk_step_hook(before_step)};
  const std::uint64_t memory = file_memory_limit();
  return walk_tree_choosing_at(workspace_fd, ".", options, [&](const TreeEntry& entry) -> Result<TreeStep> {
    if (entry.is_mount || left_out_by_listing(entry)) return TreeStep::leave_out;
    if (entry.type == fs::file_type::directory) return TreeStep::go_on;
    // Every name on the way is UTF-8 without a "\": the path is the text.
    const std::string& text = entry.relative.native();
    struct stat info {};
    const bool known = ::fstatat(entry.folder_fd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    const std::uint64_t bytes = known ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (bytes > memory) return TreeStep::go_on;  // left out of a snapshot, named too large
    out.push_back(WorkspaceFileEntry{text, current_revision(state, text), bytes});
    return TreeStep::go_on;
  });
}

Result<std::vector<WorkspaceFileEntry>> list_files(session::SessionCore& core) {
  if (auto ok = core.state.require_active_session(); !ok) return fail(ok.error());
  auto root = core.state.get_workspace_root();
  if (!root) return fail(root.error());
  auto workspace = open_workspace(*root);
  if (!workspace) return fail(workspace.error());
  std::vector<WorkspaceFileEntry> out;
  if (auto walked = walk_workspace_files(core.state, workspace->get(), out, core.before_step); !walked) {
    return fail(walked.error());
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return out;
}

Result<WorkspaceFileContent> read_file(session::SessionCore& core, const std::string& path) {
  if (auto ok = core.state.require_active_session(); !ok) return fail(ok.error());
  auto normal = normal_workspace_path(path);
  if (!normal) return fail(normal.error());
  auto root = core.state.get_workspace_root();
  if (!root) return fail(root.error());
  auto workspace = open_workspace(*root);
  if (!workspace) return fail(workspace.error());
  auto content = read_workspace_file(workspace->get(), *normal, path, core.before_step);
  if (!content) return fail(content.error());
  if (!is_valid_utf8(*content)) return fail(AppError::not_found(path));
  return WorkspaceFileContent{path, std::move(*content), current_revision(core.state, *normal)};
}

Result<WorkspaceFileContent> write_file(session::SessionCore& core, const WriteRequest& req, const SaveHook& hook) {
  if (auto ok = core.state.require_active_session(); !ok) return fail(ok.error());
  const std::string key = revision_key(req.path);
  std::uint64_t current = current_revision(core.state, key);
  if (req.rev != current) return fail(AppError::revision_conflict(req.rev, current));
  auto normal = check_workspace_path(req.path);
  if (!normal) return fail(normal.error());
  // No push or hand-in ever sends the root's brief: a save of it would
  // answer ok for an edit that never leaves this computer.
  if (*normal == kBriefPath) {
    return fail(AppError::execution(
        "BRIEF.md is the scenario's brief and is never sent with your work, so it cannot be changed; "
        "write your notes in another file"));
  }
  auto root = core.state.get_workspace_root();
  if (!root) return fail(root.error());
  auto workspace = open_workspace(*root);
  if (!workspace) return fail(workspace.error());

  // A save answers an error only with the file, its revision and its dirty
  // mark as they were, and success only with all three changed, so each
  // step is taken back (in the reverse order) when a later one fails:
  //  1. the bytes staged in a locked temporary and flushed: it is removed;
  //  2. the path marked dirty: the mark removed (a mark left behind by a
  //     failed removal only makes the next push send unchanged text);
  //  3. put in place by exchange with the old file: exchanged back, which
  //     needs no room on the disk;
  //  4. the revision raised, in revs.json first: lowered again;
  //  5. the event logged, last, as the one step that cannot be taken back.
  // The mark comes before the exchange: a process killed in between leaves
  // at worst a mark for unchanged text, never new text on the disk that no
  // push will send (start-up then removes the old file the exchange set
  // aside). The revision store comes after the rename: its write needs a
  // new file, so on a full disk it is the step that fails, and then the
  // exchange back restores the old file whatever room is left.
  // The journal's lock is held from the mark until the save is kept or
  // taken back (everything after it is local: no network), so a push,
  // which compares each dirty file with what it sent under that lock,
  // never sees the file between the two and drops a mark its text needs.
  // While a conflict is resolved with the platform's copy, or once a
  // hand-in has begun, the save is refused under the same hold: the take
  // would overwrite or prune it, the hand-in would not hold it.
  std::optional<sync::SyncState::DirtyMark> mark;
  sync::SyncState::JournalHold journal;
  bool in_place = false;
  // Declared before the save, so it is taken back after the file is back,
  // and let go after both.
  TakeBack unmark{[&] {
    if (mark) core.sync.take_back_mark(*normal, *mark, journal, in_place);
  }};
  auto staged = StagedSave::stage(workspace->get(), *normal, req.content, core.before_step, hook);
  if (!staged) return fail(staged.error());
  // Taken back before the mark: where the file written has to stay (the old
  // one could not be put back), its text is on the disk and keeps its mark.
  TakeBack put_back{[&] {
    if (!staged->take_back()) mark.reset();
  }};
  if (auto ok = staged->step(SaveStep::mark_dirty); !ok) return fail(ok.error());
  // The event log's lock before the journal's: another program's appender
  // is waited for (within its bound) with the journal free.
  auto log = events::hold_event_log(core.state);
  if (!log) return fail(log.error());
  journal = core.sync.hold_journal();
  if (auto open = core.sync.saves_open(journal); !open) return fail(open.error());
  auto marked = core.sync.mark_path_dirty(*normal, journal);
  if (!marked) return fail(marked.error());
  mark = *marked;
  in_place = true;
  if (auto placed = staged->put_in_place(); !placed) return fail(placed.error());

  if (auto ok = staged->step(SaveStep::record_revision); !ok) return fail(ok.error());
  auto raised = core.state.raise_file_revision(*normal);
  if (!raised) return fail(raised.error());
  TakeBack lower{[&] { core.state.lower_file_revision(*raised); }};

  nlohmann::json payload = {{"bytes", req.content.size()},
                            {"path", *normal},
                            {"rev", raised->next},
                            {"sha256", sha256_hex(req.content)}};
  if (auto ok = staged->step(SaveStep::log_event); !ok) return fail(ok.error());
  if (auto logged = events::record_local_event(*log, core.state, core.seq, "file_saved", payload); !logged) {
    return fail(logged.error());
  }
  staged->keep();
  put_back.undo = nullptr;
  lower.undo = nullptr;
  unmark.undo = nullptr;
  return WorkspaceFileContent{req.path, req.content, raised->next};
}

void register_workspace_commands(CommandTable& table, session::SessionCore& core) {
  table.add(sync_command(
      "list_files", with_args(), [&core] { return list_files(core); }, json::WriteResult{}));
  table.add(sync_command(
      "read_file", with_args(args::text("path")), [&core](std::string path) { return read_file(core, path); },
      json::WriteResult{}));
  table.add(sync_command(
      "write_file", with_args(args::record<WriteRequest>("req", json::read_argument<WriteRequest>)),
      [&core](WriteRequest req) { return write_file(core, req); }, json::WriteResult{}));
}

}  // namespace varnex::workspace
