// The sign-in's secrets never reach an error text, an event or the
// recent-error log, whatever goes wrong on the way.
#include <gtest/gtest.h>

#include "auth/auth.hpp"
#include "diagnostics/ipc_error.hpp"
#include "diagnostics/recent_errors.hpp"
#include "fake_platform/auth_routes.hpp"
#include "command/recording_app_handle.hpp"
#include "auth/authorized.hpp"

namespace varnex::auth {
namespace {

using fake::Reply;
using fake::Tokens;

// Distinctive values, so a plain text search finds a leak. By index: the stored refresh token, the
// renewed access token, the renewed refresh token and the upload address's token.
const std::vector<std::string> kSecrets = {"STORED-REFRESH-9f3a", "ACCESS-TOKEN-77c1", "NEW-REFRESH-2b8e",
                                           "SIGNED-UPLOAD-TOKEN-5d0c"};

TEST(Secrets, NoFailureTextOrLoggedErrorCarriesAToken) {
  fake::FakePlatform server;
  fake::FakeSignIn sign_in(server);
  RecordingAppHandle app;
  std::vector<std::string> texts;
  // Collects both forms of an error, and the conversion also writes it to the recent-error log,
  // which is searched at the end.
  auto keep = [&](const AppError& error) {
    texts.push_back(error_message(error));
    texts.push_back(into_ipc_error(error, &sign_in.recent_errors()).dump());  // logged, as every command's
  };
  const Tokens renewed{.access_token = kSecrets[1], .refresh_token = kSecrets[2]};

  // Renewals that fail in each way.
  for (const Reply& reply : {Reply::json(503, "{}"), Reply::json(200, R"({"access_token":"x"})"), Reply::closed(),
                             Reply::json(400, "{}")}) {
    // Stored anew on each turn, because a refused renewal deletes the record. The new context
    // holds no access token, so asking for one forces a renewal with the stored secret.
    sign_in.store_record(kSecrets[0], "a@example.com", "u");
    AuthContext fresh(sign_in.shared_store(), sign_in.clock(), sign_in.desktop_config(), sign_in.recent_errors());
    server.on("POST", fake::kRefreshTarget).reply(reply);
    if (auto token = current_access_token(fresh); !token) keep(token.error());
  }

  // Platform calls refused, and a 401 after a good renewal.
  sign_in.store_record(kSecrets[0], "a@example.com", "u");
  AuthContext fresh(sign_in.shared_store(), sign_in.clock(), sign_in.desktop_config(), sign_in.recent_errors());
  server.on("POST", fake::kRefreshTarget).reply(fake::refresh_reply(renewed));
  const auto client = platform::new_platform_client();
  // The first request makes the context renew, so it then holds the new tokens. The 401 has the
  // check renew once more, against the same scripted reply.
  for (const Reply& reply : {Reply::status_only(401), Reply::text(404, "<html/>"), Reply::json(500, "{}")}) {
    server.on("GET", "/api/x").reply(reply);
    auto request = platform::build_authorized_request(fresh, client, "GET", "/api/x");
    ASSERT_TRUE(request);
    auto sent = platform::send_request(client.client, *request);
    ASSERT_TRUE(sent);
    if (auto checked = platform::check_platform_reply(fresh, std::move(*sent), "load task"); !checked)
      keep(checked.error());
  }

  // A signed address that cannot be reached.
  server.on("PUT", "/storage/v1/object/upload/sign/eng-submissions/a.zip").reply(Reply::closed());
  // The token is part of the address, so a transport error that quoted its URL would leak it.
  platform::HttpRequest upload{.method = "PUT",
                               .url = server.url("/storage/v1/object/upload/sign/eng-submissions/a.zip?token=" +
                                                 kSecrets[3])};
  upload.bytes_body("zip", "application/zip");
  if (auto sent = platform::send_request(client.client, upload); !sent) keep(sent.error());

  // A sign-in whose exchange fails.
  ASSERT_TRUE(auth_sign_in(fresh, app));
  const std::string opened = app.opened().back();
  // Skips the six characters of "state=" and takes the 36 of the value; the callback must return
  // the same state to be matched to this sign-in.
  const std::string state = opened.substr(opened.find("state=") + 6, 36);
  // The reply lacks an access token, so the exchange fails while a secret is in its hands.
  server.on("POST", fake::kExchangePath).reply(Reply::json(200, R"({"refresh_token":")" + kSecrets[0] + R"("})"));
  handle_auth_callback(fresh, app, "varnex://auth/callback?code=c&state=" + state);
  // The exchange runs in the background; without this wait the events could be read before its
  // failure is reported.
  fresh.wait_for_background();
  for (const auto& event : app.recorded_events().events()) texts.push_back(event.payload_json);

  // Four failed renewals, three refused replies and one failed upload give two texts each, 16 in
  // all. If one of them stopped failing, there would be less to search and the test could pass for
  // nothing. Log entries are added afterwards, so they do not count.
  ASSERT_GE(texts.size(), 16u);
  for (const auto& entry : sign_in.recent_errors().snapshot()) texts.push_back(entry.message);
  for (const auto& text : texts) {
    for (const auto& secret : kSecrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace varnex::auth
