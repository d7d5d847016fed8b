/*
 * Seals a task's reviewed files into a submission and sends it. The id, the handoff limits, the
 * submission folder and the local record are settled first, so a failure there returns before
 * hand_in is called. The freezing step goes to hand_in as a callback, and its list of differing
 * paths comes back through a captured local.
 */
#include "task/editor/seal.hpp"

#include "command/command_row.hpp"
#include "task/standard/attempt_id.hpp"
#include "task/handin/send.hpp"
#include "records/argument_records.hpp"

namespace varnex::task::editor {

Result<EditorSealResult> sim_files_seal(task::standard::EngState& state, std::string_view attempt_id,
                                        const std::map<std::string, std::string>& handoff, std::string_view ai_use,
                                        const std::vector<records::FrozenFile>& reviewed) {
  // From here on the validated *id is used, never the caller's spelling.
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  if (auto within = task::handin::check_handoff_limits(handoff, ai_use); !within) return fail(within.error());
  auto folder = task::handin::submission_folder(state.dirs, *id);
  if (!folder) return fail(folder.error());
  auto local = task::standard::require_eng_local_state(state, *id);
  if (!local) return fail(local.error());

  // Filled by reference from inside the callback, so it has to outlive the hand_in call.
  std::vector<std::string> changed;
  const auto seal = [&] {
    return task::handin::seal_editor_submission(state.dirs, *folder, *id, local->starterRoot, handoff, ai_use, *local,
                                              state.clock, reviewed, changed);
  };
  auto sent = task::handin::hand_in(state.auth, state.hand_ins, *folder, *id, seal, state.observe_request);
  // A differing file is an answer for the page, not a failure.
  if (!changed.empty()) return EditorSealResult{.status = records::SealStatus::changed, .changed = std::move(changed)};
  // Reached only when no file differed. Testing the error earlier would hide the changed list
  // behind a plain failure.
  if (!sent) return fail(sent.error());
  return EditorSealResult{.status = records::SealStatus::sealed, .submission = std::move(*sent)};
}

void register_editor_seal_command(CommandTable& table, task::standard::EngState& engineering) {
  using namespace args;
  table.add(async_command(
      "sim_files_seal",
      with_args(text("attemptId"), text_object("handoff"), text("aiUse"), record_list<FrozenFile>("reviewed")),
      [state = &engineering](const std::string& id, const std::map<std::string, std::string>& handoff,
                             const std::string& ai_use, const std::vector<FrozenFile>& reviewed) {
        // Copied in the order received, duplicates included, because the comparison lets the later
        // entry of a repeated path count.
        std::vector<records::FrozenFile> files;
        files.reserve(reviewed.size());
        for (const auto& file : reviewed) files.push_back({file.path, file.bytes, file.sha256});
        return sim_files_seal(*state, id, handoff, ai_use, files);
      },
      json::WriteResult{}));
}

}  // namespace varnex::task::editor
