// An active session over a temporary workspace, signed in against the
// loopback platform, ready to be handed in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/recent_errors.hpp"
#include "os/process/process.hpp"
#include "submission/submission.hpp"
#include "sync_road/road_fixture.hpp"

namespace varnex::testing_support {

inline constexpr std::string_view kSubmitPath = "/api/sim/sessions/s-1/submit";
inline constexpr std::string_view kStatePath = "/api/sim/sessions/s-1/state";
inline constexpr std::string_view kSubmitted = R"({"submissionId":"sub-1","alreadySubmitted":false,"receiptHash":"rh-1"})";

struct SubmitFixture : RoadFixture {
  std::optional<std::string> user = "user-1";
  // The one log of this world: the sign-in records into it too.
  RecentErrorLog& recent_errors = sign_in.recent_errors();

  SubmitFixture() {
    core.state.set_user_source([this] { return user; });
    activate();
    core.state.update([](session::SessionFields& f) { f.title = "Billing fix"; });
  }

  std::filesystem::path state_file(std::string_view name) const { return root() / ".varnex" / name; }
  void package(std::string_view text) { put(state_file("package.json"), text); }
  void submit_route(std::string_view body = kSubmitted) {
    server.on("POST", std::string(kSubmitPath)).reply(fake::Reply::json(200, body));
  }
  std::vector<fake::RecordedRequest> submits() const { return server.requests_to("POST", kSubmitPath); }
  std::vector<fake::RecordedRequest> saves() const { return server.requests_to("PATCH", kStatePath); }
  // Every request the client sent to the platform itself (the account
  // service's renewal left aside).
  std::size_t platform_requests() const { return submits().size() + saves().size(); }
  session::SessionStatus status() const { return core.state.snapshot_session().status; }
};

// sha256sum over the bytes: the digest as a tool outside the client makes it.
inline std::string sha256sum(const std::filesystem::path& folder, std::string_view bytes) {
  put(folder / "stream.bin", bytes);
  os::ProcessSpec spec{.program = "/bin/sh", .args = {"-c", "sha256sum < \"$1\"", "sh", (folder / "stream.bin").string()}};
  auto ran = os::run_process(spec, os::RunLimits{});
  EXPECT_TRUE(ran && ran->exit && ran->exit->code == 0);
  return ran ? ran->out.bytes.substr(0, 64) : std::string();
}

}  // namespace varnex::testing_support
