// The authored view and its setup steps: one request each, the view handed
// on as the platform wrote it.
#include <algorithm>
#include <array>

#include "task/standard/attempt_id.hpp"
#include "task/standard/eng_frame.hpp"
#include "task/authored/detail/pass_through.hpp"
#include "task/authored/detail/view_values.hpp"
#include "task/authored/authored.hpp"

namespace varnex::task::authored {
namespace {

constexpr std::string_view kViewLabel = "load work sample";
constexpr std::string_view kActionLabel = "update work sample";
constexpr std::chrono::seconds kActionTimeout{30};
// The only steps that are sent; any other word is refused before a request is made.
constexpr std::array<std::string_view, 3> kSteps = {"start", "environment_ready", "consent"};

}  // namespace

// Returns just the "view" member of the answer. The sync reads the workspace revision and files
// from it on a first upload, and use_website reads them to install the website copy, so both
// depend on its shape staying as the platform sent it.
Result<nlohmann::json> eng_authored_view(const AuthoredState& state, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto answer = task::standard::eng_get_json<nlohmann::json>(state.eng, detail::authored_path(*id), kViewLabel);
  if (!answer) return fail(answer.error());
  return detail::take_member(std::move(*answer), kViewLabel, "view");
}

// Sends one setup step and returns the view found in the answer, so the caller has the state after
// the step without a second request.
Result<nlohmann::json> eng_authored_action(const AuthoredState& state, std::string_view attempt_id,
                                           std::string_view action, std::optional<bool> continue_without_check) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  if (std::find(kSteps.begin(), kSteps.end(), action) == kSteps.end()) {
    return fail(AppError::execution("unknown setup step"));
  }
  // A flag left unset is sent as false, so going on without the check has to be asked for
  // outright.
  const records::AuthoredActionBody body{.action = std::string(action),
                                         .continueWithoutCheck = continue_without_check.value_or(false)};
  auto answer =
      task::standard::eng_post_json<nlohmann::json>(state.eng, body, detail::authored_path(*id), kActionLabel, kActionTimeout);
  if (!answer) return fail(answer.error());
  return detail::take_member(std::move(*answer), kActionLabel, "view");
}

}  // namespace varnex::task::authored
