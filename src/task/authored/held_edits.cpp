// The edits held beside the task, {state}/{id}.held.json: what the workbench
// could not write to the project folder when the sign-in ended under it,
// so that a restart at the sign-in screen does not lose them.
#include <fmt/format.h>

#include <cerrno>
#include <set>
#include <system_error>

#include "task/standard/attempt_id.hpp"
#include "task/authored/authored.hpp"
#include "task/folders/task_project.hpp"
#include "files/file_read.hpp"
#include "files/relative_path.hpp"
#include "files/set_aside.hpp"

namespace varnex::task::authored {
namespace {

constexpr std::string_view kHeldExt = "held.json";

// Runs over the whole list before the disk is touched, so one bad edit means that none is held. An
// empty list passes.
Result<void> check_held(const std::vector<HeldEdit>& edits) {
  if (edits.size() > kMaxHeldEdits) {
    return fail(AppError::execution(fmt::format("hold at most {} edits", kMaxHeldEdits)));
  }
  // The views point into the caller's edits, which outlive the set. Names are compared exactly
  // here: A.txt and a.txt are two edits.
  std::set<std::string_view> seen;
  for (const auto& edit : edits) {
    if (!split_safe_relative_path(edit.path)) {
      return fail(AppError::execution(fmt::format("{} is not a path in the project folder", edit.path)));
    }
    if (!seen.insert(edit.path).second) return fail(AppError::execution(fmt::format("{} is held twice", edit.path)));
    if (edit.content.size() > kMaxHeldEditBytes) {
      return fail(AppError::execution(fmt::format("{} is larger than 1 MiB", edit.path)));
    }
  }
  return {};
}

}  // namespace

// Replaces the held list as a whole and returns the one it replaced: with a and b held, a call
// with c leaves only c in the file and returns a and b. An empty list thus hands back what was
// held and clears it.
Result<std::vector<HeldEdit>> eng_authored_hold_edits(const AuthoredState& state, std::string_view attempt_id,
                                                      const std::vector<HeldEdit>& edits) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  if (auto checked = check_held(edits); !checked) return fail(checked.error());
  const std::string text = json::to_indented_json_text(records::HeldEdits{.edits = edits});
  // Measures the encoded text, where a quote or a line break takes two bytes, so edits that each
  // keep their own limit can still fail together.
  if (text.size() > kStateFileMaxBytes) return fail(AppError::execution("the edits are too large to hold"));

  auto bytes = read_task_state_file(state.eng.dirs, *id, kHeldExt);
  if (!bytes) return fail(bytes.error());
  std::vector<HeldEdit> before;
  bool damaged = false;
  // A failed read has already ended the call; an empty value here means there was nothing to read,
  // so the previous list stays empty and nothing is set aside.
  if (*bytes) {
    auto held = json::read_json<records::HeldEdits>(std::string_view(**bytes));
    if (held) before = std::move(held->edits);
    else damaged = true;
  }
  if (damaged) {
    // The text in it is the candidate's: kept for recovery, not overwritten.
    auto path = state.eng.dirs.state_file_path(*id, kHeldExt);
    if (!path) return fail(path.error());
    auto folder = make_task_state_folder(state.eng.dirs);
    if (!folder) return fail(folder.error());
    const std::string name = path->filename().string();
    auto kept = set_aside_at(folder->get(), name.c_str(), name + ".damaged");
    // ENOENT means the file went away after it was read, so nothing is left to keep. Any other
    // failure stops here, before the write below could replace the damaged text.
    if (!kept && kept.error() != ENOENT) {
      return fail(io_error_to_app_error(std::error_code(kept.error(), std::generic_category())));
    }
  }
  if (auto written = write_task_state_file(state.eng.dirs, *id, kHeldExt, text); !written) {
    return fail(written.error());
  }
  return before;
}

}  // namespace varnex::task::authored
