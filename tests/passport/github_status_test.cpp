// The GitHub App connection status.
#include <fmt/format.h>

#include "connections/connections.hpp"
#include "passport_fixture.hpp"

namespace varnex::connections {
namespace {

using fake::Reply;
using passport_testing::outcome_of;

class GithubStatus : public passport_testing::PassportWorld {};

constexpr std::string_view kPath = "/api/integrations/github/status";

// login and count are pasted in as raw JSON, so a text login must bring its own quotes, as in
// R"("ana")", while the default null stays bare. The doubled braces are fmt's escape for literal
// ones. The order of the members matters because run_cases compares the answers as text.
std::string status(std::string_view kind, std::string_view message, bool connected, std::string_view login = "null",
                   std::string_view count = "null") {
  return fmt::format(R"({{"kind":"{}","message":"{}","connected":{},"accountLogin":{},"repositoriesConnected":{}}})",
                     kind, message, connected ? "true" : "false", login, count);
}

// A 404 or a 503 is turned into a status the page can show, while a 502, a 401 or an empty 200
// body is an error. Only a JSON true counts as connected: "true" as text, the number 1 and a reply
// that is an array all read as disconnected.
TEST_F(GithubStatus, EveryReplyKind) {
  const std::string connected = "GitHub App is connected for repository access.";
  const std::string disconnected = "GitHub App is not connected yet.";
  const std::string unavailable = "GitHub status is unavailable right now.";
  // The context is fetched on each call, not once up front, because run_cases signs in again
  // before each case.
  auto run = [this] { return outcome_of(github_app_status(sign_in.context())); };
  auto ok = [&](std::string body) { return Reply::json(200, body); };
  const std::string path(kPath);
  // In "camelCase null wins over snake_case" accountLogin is present but null, so account_login
  // "ana" is not consulted. The count "3" is text and becomes null, again without falling back to
  // the 3 in repositories_connected. The 503 error code is matched with its case, so the one in
  // capitals gives "unavailable" and not "not_configured".
  run_cases({
      {"camelCase", "GET", path, ok(R"({"connected":true,"accountLogin":"ana","repositoriesConnected":3})"), run,
       status("connected", connected, true, R"("ana")", "3"), std::nullopt},
      {"snake_case", "GET", path, ok(R"({"connected":true,"account_login":"ana","repositories_connected":3})"), run,
       status("connected", connected, true, R"("ana")", "3"), std::nullopt},
      {"camelCase null wins over snake_case", "GET", path,
       ok(R"({"connected":true,"accountLogin":null,"account_login":"ana","repositoriesConnected":"3",
              "repositories_connected":3})"),
       run, status("connected", connected, true), std::nullopt},
      {"connected as text", "GET", path, ok(R"({"connected":"true","repositoriesConnected":-1})"), run,
       status("disconnected", disconnected, false), std::nullopt},
      {"connected as 1, a fractional count", "GET", path, ok(R"({"connected":1,"repositoriesConnected":2.5})"), run,
       status("disconnected", disconnected, false), std::nullopt},
      {"an array", "GET", path, ok("[]"), run, status("disconnected", disconnected, false), std::nullopt},
      {"404 whatever its body", "GET", path, Reply::text(404, "<html>"), run,
       status("not_available", "GitHub connection status is not available from the server yet.", false),
       std::nullopt},
      {"503 not configured", "GET", path, Reply::json(503, R"({"error":"github_app_not_configured"})"), run,
       status("not_configured", "GitHub App not set up yet on this Varnex environment.", false), std::nullopt},
      {"503 in capitals", "GET", path, Reply::json(503, R"({"error":"GITHUB_APP_NOT_CONFIGURED"})"), run,
       status("unavailable", unavailable, false), std::nullopt},
      {"503 not JSON", "GET", path, Reply::text(503, "busy"), run, status("unavailable", unavailable, false),
       std::nullopt},
      {"502 without an error", "GET", path, Reply::text(502, "bad gateway"), run, std::nullopt,
       AppError::platform("GitHub status: HTTP 502 Bad Gateway")},
      {"502 with an error", "GET", path, Reply::json(502, R"({"error":"upstream"})"), run, std::nullopt,
       AppError::platform("GitHub status: upstream")},
      {"empty body", "GET", path, ok(""), run, std::nullopt,
       AppError::platform("bad GitHub status response: EOF while parsing a value at line 1 column 0")},
      {"401", "GET", path, Reply::json(401, "{}"), run, std::nullopt,
       AppError::platform("GitHub status: Varnex did not accept the request; try again")},
  });
}

// The fixture's own account is already signed in, so this test needs a second platform and a
// sign-in on which sign_in_as is not called.
TEST_F(GithubStatus, SignedOutSendsNothing) {
  fake::FakePlatform other;
  fake::FakeSignIn signed_out(other);
  EXPECT_EQ(github_app_status(signed_out.context()).error(),
            AppError::auth("sign in to check GitHub connection status"));
  // This looks at the full request list, so even a token request would make it fail.
  EXPECT_TRUE(other.requests().empty());
}

}  // namespace
}  // namespace varnex::connections
