// The authored hand-in: the answers checked, the project folder frozen
// once (a frozen record that was not rejected is reused as it is) and the
// frozen submission sent, every attempt and outcome kept in its record.
#include "task/standard/attempt_id.hpp"
#include "task/authored/authored.hpp"
#include "task/handin/freeze.hpp"
#include "task/handin/send.hpp"

namespace varnex::task::authored {

Result<records::FrozenSubmission> eng_authored_submit(AuthoredState& state, std::string_view attempt_id,
                                                      const std::map<std::string, std::string>& handoff,
                                                      std::string_view ai_use) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  if (auto within = task::handin::check_handoff_limits(handoff, ai_use); !within) return fail(within.error());
  auto folder = task::handin::submission_folder(state.eng.dirs, *id);
  if (!folder) return fail(folder.error());
  auto local = task::standard::require_eng_local_state(state.eng, *id);
  if (!local) return fail(local.error());
  const auto freeze = [&] {
    return task::handin::freeze_authored_submission(state.eng.dirs, *folder, *id, local->starterRoot, handoff, ai_use,
                                               *local, state.eng.clock);
  };
  return task::handin::hand_in(state.eng.auth, state.eng.hand_ins, *folder, *id, freeze, state.eng.observe_request);
}

}  // namespace varnex::task::authored
