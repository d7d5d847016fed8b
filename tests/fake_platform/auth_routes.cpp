/*
 * Turns a Tokens value into the replies of the renewal and exchange routes, and builds a sign-in
 * whose environment points at the fake server. The sign-in starts from a stored record: sign_in_as
 * writes one and scripts the renewal route for the same account.
 */
#include "fake_platform/auth_routes.hpp"

#include <nlohmann/json.hpp>

namespace varnex::fake {
namespace {

nlohmann::ordered_json user_json(const Tokens& tokens) {
  nlohmann::ordered_json user;
  user["id"] = tokens.user_id;
  // An absent email leaves the key out instead of sending null.
  if (tokens.email) user["email"] = *tokens.email;
  return user;
}

}  // namespace

Reply refresh_reply(const Tokens& tokens) {
  nlohmann::ordered_json body;
  body["access_token"] = tokens.access_token;
  body["token_type"] = "bearer";
  body["expires_in"] = tokens.expires_in;
  body["refresh_token"] = tokens.refresh_token;
  body["user"] = user_json(tokens);
  return Reply::json(200, body.dump());
}

Reply exchange_reply(const Tokens& tokens) {
  nlohmann::ordered_json body;
  body["access_token"] = tokens.access_token;
  body["refresh_token"] = tokens.refresh_token;
  body["expires_at"] = tokens.expires_at;
  body["user"] = user_json(tokens);
  return Reply::json(200, body.dump());
}

std::string keychain_json(std::string_view refresh_token, std::string_view email, std::string_view user_id) {
  nlohmann::ordered_json record;
  record["refresh_token"] = refresh_token;
  record["email"] = email;
  record["user_id"] = user_id;
  return record.dump();
}

// auth_ is built from store_, clock_, config_ and errors_, so the class must keep declaring them
// before it. The server is held by reference and has to outlive this object.
FakeSignIn::FakeSignIn(FakePlatform& server)
    : server_(server),
      store_(std::make_shared<os::MemoryCredentialStore>()),
      clock_(std::chrono::system_clock::time_point(std::chrono::seconds(kFakeSignInStart))),
      auth_(std::make_unique<auth::AuthContext>(store_, clock_, config_, errors_)),
      version_(clock_) {
  env_.set("VARNEX_PLATFORM_URL", server.base_url())
      .set("VARNEX_SUPABASE_URL", server.base_url())
      .set("VARNEX_SUPABASE_ANON_KEY", std::string(kAnonKey));
}

FakeSignIn::~FakeSignIn() = default;

void FakeSignIn::store_record(std::string_view refresh_token, std::string_view email, std::string_view user_id) {
  (void)store_->write(auth::kCredentialService, auth::kCredentialEntry,
                      keychain_json(refresh_token, email, user_id));
}

// The stored token differs from the default one handed out, so a test can tell a renewed record
// from the first. A missing email is stored as an empty string.
void FakeSignIn::sign_in_as(const Tokens& tokens) {
  store_record("stored-refresh-token", tokens.email.value_or(""), tokens.user_id);
  server_.on("POST", kRefreshTarget).reply(refresh_reply(tokens));
}

// A failed read and an absent record both come back as none.
std::optional<std::string> FakeSignIn::stored_record() {
  auto read = store_->read(auth::kCredentialService, auth::kCredentialEntry);
  return read ? *read : std::nullopt;
}

}  // namespace varnex::fake
