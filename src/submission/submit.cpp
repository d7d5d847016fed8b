#include <optional>
#include <variant>

#include "events/event_log.hpp"
#include "platform/platform_client.hpp"
#include "sim_api/sim_calls.hpp"
#include "submission/submission.hpp"
#include "session/transitions.hpp"
#include "sync/sync_push.hpp"
#include "session/file_io.hpp"
#include "util/time.hpp"

namespace varnex::submission {
namespace fs = std::filesystem;

namespace {

// The workspace's package file as JSON; none (the state road) when it is
// missing, cannot be read or is not JSON.
std::optional<nlohmann::json> read_package_file(const fs::path& root) {
  auto bytes = session::read_package_description(root);
  if (!bytes) return std::nullopt;
  auto value = json::read_json_value(*bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// A text member of a JSON object, else the empty text.
std::string text_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return {};
  const auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The state road's saves: a first conflict takes the platform's revision and
// tries once more; a second is the candidate's to resolve. Both saves hold
// the sync's run lock, so no push moves the revision between them.
Result<void> save_workspace_state(auth::AuthContext& auth, session::SessionCore& core,
                                  const platform::PlatformClient& client, const std::string& session_id,
                                  const sync::FilePairs& files, const nlohmann::json& handoff) {
  StatePatch patch;
  if (handoff.is_object()) {
    if (const auto it = handoff.find("summary"); it != handoff.end() && it->is_string()) {
      patch.notes = it->get<std::string>();
    }
  }
  patch.workspace = sync::build_files_snapshot(files);
  auto run = sync::hold_sync_runs(core);
  std::uint64_t base = core.state.get_server_revision();
  for (int conflicts = 0;;) {
    auto outcome = sim_api::save_session_state(auth, client, session_id, patch, base);
    if (!outcome) return fail(outcome.error());
    if (const auto* conflict = std::get_if<sim_api::StateConflicted>(&*outcome)) {
      if (++conflicts > 1) return fail(AppError::revision_conflict(base, conflict->revision));
      core.state.set_server_revision(conflict->revision);
      base = conflict->revision;
      continue;
    }
    core.state.set_server_revision(std::get<sim_api::StateSaved>(*outcome).revision);
    return {};
  }
}

Result<Receipt> run_submit(auth::AuthContext& auth, session::SessionCore& core, RecentErrorLog& errors,
                           const nlohmann::json& handoff, bool external_ai_disclosed) {
  if (auto active = core.state.require_active_session(); !active) return fail(active.error());
  auto root = core.state.get_workspace_root();
  if (!root) return fail(root.error());
  auto session_id = core.state.get_platform_session_id();
  if (!session_id) return fail(session_id.error());
  const auto client = platform::new_platform_client();

  // From here every save is refused until the hand-in ends: one answered ok
  // now would not be in it, and the session then closes. Set under the
  // journal's lock, so a save let in before is whole on the disk by now.
  core.sync.set_handing_in(true);
  struct Reopen {
    sync::SyncState& sync;
    ~Reopen() { sync.set_handing_in(false); }
  } reopen{core.sync};

  sync::LeftOutEntries left_out;
  auto files = sync::sorted_workspace_snapshot(*root, core.before_step, &left_out);
  if (!files) return fail(files.error());
  core.sync.set_left_out(std::move(left_out));
  // The log goes into the hash a line at a time: a session's log grows
  // without bound, and its hand-in must not fail on the log's size.
  PackageHash hash;
  hash.add_files(*files);
  auto event_count = events::for_each_event(core.state, core.seq, [&hash](Event&& event) -> Result<void> {
    hash.add_event(event);
    return {};
  });
  if (!event_count) return fail(event_count.error());
  const std::string package_hash = hash.finish_hex();

  const nlohmann::json answers = {{"__aiDisclosure", {{"used", external_ai_disclosed}}}, {"handoff", handoff}};
  const auto package = read_package_file(*root);
  std::optional<FileSnapshot> snapshot;
  if (package) {
    snapshot = hash_package_files(*files, text_member(*package, "scenarioId"), text_member(*package, "scenarioVersion"));
  } else if (auto saved = save_workspace_state(auth, core, client, *session_id, *files, handoff); !saved) {
    return fail(saved.error());
  }
  auto answer = sim_api::submit_session(auth, client, *session_id, answers, snapshot, external_ai_disclosed);
  if (!answer) return fail(answer.error());

  const auto view = core.state.snapshot_session();
  Receipt receipt;
  receipt.submission_id = answer->submissionId;
  receipt.sha256 = package_hash;
  receipt.server_receipt_hash = answer->receiptHash;
  receipt.title = view.title;
  receipt.submitted_at = rfc3339(core.state.clock());
  receipt.file_count = files->size();
  receipt.event_count = *event_count;
  receipt.already_submitted = answer->alreadySubmitted;
  // The session keeps no scenario of its own (its view repeats the title);
  // the package file names the one handed in.
  receipt.scenario_id = snapshot && !snapshot->scenarioId.empty() ? snapshot->scenarioId : view.scenario_id;
  receipt.scenario_version =
      snapshot && !snapshot->scenarioVersion.empty() ? snapshot->scenarioVersion : view.scenario_version;
  receipt.platform_receipt_id = answer->submissionId;

  // Whole or not at all: a crash, or a get_receipt meanwhile, never meets a
  // torn receipt.
  if (auto written = write_receipt(*root, receipt); !written) return fail(written.error());
  (void)events::record_local_event(core.state, core.seq, "session_submitted",
                                   {{"sha256", package_hash}, {"submission_id", answer->submissionId}});
  session::mark_session_submitted(core, errors);
  return receipt;
}

}  // namespace

Result<Receipt> submit(auth::AuthContext& auth, session::SessionCore& core, RecentErrorLog& errors,
                       const nlohmann::json& handoff, bool external_ai_disclosed) {
  session::RunMark mark(core.submitting);
  if (!mark.held()) return fail(AppError::execution("the session is already being submitted"));
  return run_submit(auth, core, errors, handoff, external_ai_disclosed);
}

}  // namespace varnex::submission
