// The in-app editor's hand-in: the files the candidate reviewed are
// compared with the files packed and with the files on disk after packing;
// only when all three agree is the folder frozen, and the frozen
// submission is then sent as the authored submit sends it. A frozen record
// that was not rejected skips the comparison and is sent (or returned) as
// it stands.
//
// Threads: workers (the send blocks on the network). Shares the task's
// hand-in claim with the authored submit, so the two never overlap.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "task/standard/standard.hpp"
#include "task/handin/freeze.hpp"
#include "records/task/frozen_submission.hpp"

namespace varnex::task::editor {

using records::EditorSealResult;

// The comparison the seal's freeze makes (kept with the freeze, which
// calls it): every path, in byte order, that the reviewed and packed lists
// or the packed and fresh lists disagree on; of a path listed twice in one
// list, the later entry counts.
using task::handin::find_changed_files;

// "sealed" with the record as the send stage left it (an accepted or
// rejected one unchanged), or "changed" with the differing paths and the
// submission folder as it was.
Result<EditorSealResult> sim_files_seal(task::standard::EngState& state, std::string_view attempt_id,
                                        const std::map<std::string, std::string>& handoff, std::string_view ai_use,
                                        const std::vector<records::FrozenFile>& reviewed);

void register_editor_seal_command(CommandTable& table, task::standard::EngState& engineering);

}  // namespace varnex::task::editor
