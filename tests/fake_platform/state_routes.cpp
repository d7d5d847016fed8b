/*
 * Answers a session's PATCH requests from one atomic revision that the handler and the
 * RevisionedState object share through a shared_ptr, so the route keeps working after the object
 * is gone.
 */
#include "fake_platform/state_routes.hpp"

#include <string>

namespace varnex::fake {

RevisionedState::RevisionedState(FakePlatform& server, std::string_view session_id, std::uint64_t revision,
                                 BeforeAnswer before_answer)
    : revision_(std::make_shared<std::atomic<std::uint64_t>>(revision)) {
  const std::string path = "/api/sim/sessions/" + std::string(session_id) + "/state";
  server.on("PATCH", path).handle([current = revision_, before_answer = std::move(before_answer)](
                                      const RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const auto base = body.is_object() ? body.value("baseRevision", std::uint64_t{0}) : 0;
    std::uint64_t expected = base;
    // On a mismatch the exchange writes the current revision into `expected`: base 3 against 5
    // gives 409 with 5, while base 5 stores and reports 6.
    Reply reply = current->compare_exchange_strong(expected, base + 1)
                      ? Reply::json_value(200, {{"revision", base + 1}})
                      : Reply::json_value(409, {{"conflict", {{"revision", expected}}}});
    if (before_answer) before_answer(request);
    return reply;
  });
}

}  // namespace varnex::fake
