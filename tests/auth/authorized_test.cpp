// Authorised requests and the reply check, over real HTTP to the fake.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "fake_platform/auth_routes.hpp"
#include "auth/authorized.hpp"
#include "platform/base64url.hpp"

namespace varnex::platform {
namespace {

using fake::Reply;
using fake::Tokens;

// The cookie payload back from its base64url text.
std::string decode_base64url(std::string text) {
  // Maps the two base64url letters back to the standard alphabet, because EVP_DecodeBlock knows
  // only that one; the padding added next brings the length to the multiple of four it requires.
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (text.size() % 4 != 0) text += '=';
  // Four characters decode to three bytes, so a buffer as long as the text has room for the whole
  // result.
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // EVP_DecodeBlock counts padding as decoded zero bytes: "e30=" yields three bytes, "{}" and a
  // NUL. The trailing NULs are therefore dropped below, which loses nothing because the payload is
  // JSON text.
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

class Authorized : public ::testing::Test {
 protected:
  // Signed in with a fresh token; the platform route answers as scripted.
  void sign_in_fresh(Tokens tokens = {}) {
    // Fetching a token once settles the sign-in before the test begins. The requests are cleared
    // last, so whatever this made is gone and a test can count its own requests from zero.
    sign_in.sign_in_as(tokens);
    ASSERT_TRUE(auth::current_access_token(sign_in.context()));
    server.clear_requests();
  }

  // Runs the whole path a platform call takes: build, send, check. The first step that fails ends
  // it with its own error, so a test can tell a refused build from a refused reply. The label
  // becomes the start of the message for a refused reply.
  Result<HttpReply> call(std::string_view label = "load task") {
    const auto client = new_platform_client();
    auto request = build_authorized_request(sign_in.context(), client, "GET", "/api/eng/tasks/abc");
    if (!request) return fail(request.error());
    auto reply = send_request(client.client, *request);
    if (!reply) return fail(reply.error());
    return check_platform_reply(sign_in.context(), std::move(*reply), label);
  }

  // Must stay declared before sign_in, which is constructed from it and destroyed before it.
  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
};

TEST_F(Authorized, CarriesTheSessionCookieThenTheBearerToken) {
  sign_in_fresh(Tokens{.access_token = "acc", .refresh_token = "ref", .user_id = "u-1", .email = "ana@example.com"});
  server.on("GET", "/api/eng/tasks/abc").reply(Reply::json(200, R"({"ok":1})"));
  auto reply = call();
  ASSERT_TRUE(reply) << error_message(reply.error());
  EXPECT_EQ(reply->body, R"({"ok":1})");

  const auto sent = server.requests().at(0);
  EXPECT_EQ(sent.header("authorization"), "Bearer acc");
  EXPECT_EQ(sent.header("user-agent"), "varnex-desktop/0.2.1");
  // Header names are compared here exactly as they were sent, in wire order, so both the spelling
  // and the cookie coming first are checked.
  std::vector<std::string> order;
  for (const auto& [name, value] : sent.headers) {
    if (name == "Cookie" || name == "Authorization") order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Cookie", "Authorization"}));

  // The fake's account service lives on 127.0.0.1: its project reference is "127".
  const std::string cookie = *sent.header("cookie");
  const std::string prefix = "sb-127-auth-token=base64-";
  ASSERT_TRUE(cookie.starts_with(prefix)) << cookie;
  // The expiry is set during the sign-in and not chosen by the test, so it is read back from the
  // session to build the expected text.
  const auto expires_at = auth::clone_auth_session(sign_in.context())->expires_at;
  // Compares the decoded bytes, not parsed JSON: compact text with the keys in alphabetical order
  // at both levels. Doubled braces in the format string stand for single ones.
  EXPECT_EQ(decode_base64url(cookie.substr(prefix.size())),
            fmt::format(R"({{"access_token":"acc","expires_at":{},"refresh_token":"ref","user":{{"email":"ana@example.com","id":"u-1"}}}})",
                        expires_at));
}

TEST(SessionCookie, ProjectReferenceIsTheHostsFirstLabel) {
  EXPECT_EQ(session_cookie_name("https://abcd.supabase.co"), "sb-abcd-auth-token");
  // The host is lowercased, and everything after its first dot, the port and the path are ignored.
  EXPECT_EQ(session_cookie_name("https://ABCD.x.y.z:8443/base"), "sb-abcd-auth-token");
  EXPECT_EQ(session_cookie_name("http://localhost:54321"), "sb-localhost-auth-token");
  EXPECT_FALSE(session_cookie_name("not a url"));
  // A scheme alone is not enough: without a host there is no label to take, so the result is
  // empty.
  EXPECT_FALSE(session_cookie_name("mailto:x"));
  EXPECT_FALSE(session_cookie_name(""));
}

TEST(SessionCookie, AValueOverTheLimitIsCutIntoNumberedChunks) {
  const std::string name = "sb-p-auth-token";
  // A session whose cookie value has exactly `length` characters.
  auto session_with_value_length = [](std::size_t length) {
    // The token grows one byte at a time until the value is long enough. Unpadded base64url adds
    // one or two characters per byte, so a length can be jumped over; the check after the loop
    // catches that. For example, 2379 payload bytes give 3172 characters, 3179 with the prefix,
    // and one more byte gives 3181.
    auth::AuthSession s{.access_token = "", .refresh_token = "r", .email = "", .user_id = "u", .expires_at = -1};
    while (session_cookie_value(s).size() < length) s.access_token += 'a';
    EXPECT_EQ(session_cookie_value(s).size(), length);
    return s;
  };
  // base64url never ends a value at 4k+1 characters, so 3180 itself cannot
  // occur after the 7-character "base64-": 3179 and 3181 are the neighbours.
  const auto under = session_with_value_length(kCookieChunkLimit - 1);
  EXPECT_EQ(session_cookie_header(name, under), name + "=" + session_cookie_value(under));

  const auto over = session_with_value_length(kCookieChunkLimit + 1);
  const std::string value = session_cookie_value(over);
  // At 3181 characters, chunk .0 takes the first 3180 and chunk .1 the single one left. Joining
  // the chunks in number order gives the value back.
  EXPECT_EQ(session_cookie_header(name, over),
            name + ".0=" + value.substr(0, kCookieChunkLimit) + "; " + name + ".1=" + value.substr(kCookieChunkLimit));
}

TEST(SessionCookie, SevenThousandCharactersMakeThreeChunks) {
  // The JSON around the token brings the payload to 5284 bytes, which encode to 7046 characters,
  // 7053 with the prefix. That splits into 3180, 3180 and 693.
  auth::AuthSession s{.access_token = std::string(5200, 'x'), .refresh_token = "r", .email = "e", .user_id = "u",
                      .expires_at = 1};
  const std::string header = session_cookie_header("sb-p-auth-token", s);
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < header.size();) {
    // Splits the header at each "; ". The last part has no separator after it, so it runs to the
    // end and moves the position to the header's size, which ends the loop.
    const auto end = header.find("; ", at);
    parts.push_back(header.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? header.size() : end + 2;
  }
  ASSERT_EQ(parts.size(), 3u);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string prefix = fmt::format("sb-p-auth-token.{}=", i);
    ASSERT_TRUE(parts[i].starts_with(prefix)) << parts[i];
    // The last chunk holds whatever remains, so just the first two must be full.
    if (i < 2) {
      EXPECT_EQ(parts[i].size() - prefix.size(), kCookieChunkLimit);
    }
  }
  // The marker is part of the value before it is cut, so it stands at the front of chunk 0.
  EXPECT_TRUE(parts[0].substr(parts[0].find('=') + 1).starts_with("base64-"));
}

TEST(UriEncodedLength, CountsThreeForEveryEscapedByte) {
  // These 18 characters are the ones left unescaped, so each counts once.
  EXPECT_EQ(uri_encoded_length("abcXYZ019-_.!~*'()"), 18u);
  EXPECT_EQ(uri_encoded_length(" =;/"), 12u);
  // The length goes by UTF-8 bytes, not characters: two bytes here, three each.
  EXPECT_EQ(uri_encoded_length("é"), 6u);
}

TEST_F(Authorized, RefusedRepliesNameTheActionAndTheReason) {
  struct Case {
    Reply reply;
    std::string message;
  };
  // A reason is taken from the body only if the whole body parses as a JSON object whose "error"
  // is a string. An empty string still counts and leaves nothing after the label. A number or
  // object there, an array, HTML or text after the JSON falls back to the status code and its
  // phrase.
  const std::vector<Case> cases = {
      {Reply::json(404, R"({"error":"not found"})"), "load task: not found"},
      {Reply::text(404, "<html><body>Not here</body></html>").with_header("Content-Type", "text/html"),
       "load task: HTTP 404 Not Found"},
      {Reply::json(409, R"({"error":""})"), "load task: "},
      {Reply::json(500, R"({"error":{"code":1}})"), "load task: HTTP 500 Internal Server Error"},
      {Reply::json(400, R"(["error"])"), "load task: HTTP 400 Bad Request"},
      {Reply::status_only(599), "load task: HTTP 599 <unknown status code>"},
      // Read after ill-formed UTF-8 is replaced, so such a reason still comes through.
      {Reply::json(403, "{\"error\":\"caf\xFF\"}"), "load task: caf\xEF\xBF\xBD"},
      {Reply::json(403, R"({"error":"first","error":"last"})"), "load task: last"},
      {Reply::json(409, R"({"error":"x"} and more)"), "load task: HTTP 409 Conflict"},
  };
  sign_in_fresh();
  for (const auto& c : cases) {
    // Scripts the route again for each case, so each call meets its own reply under the one
    // sign-in.
    server.on("GET", "/api/eng/tasks/abc").reply(c.reply);
    auto reply = call();
    ASSERT_FALSE(reply) << c.message;
    EXPECT_EQ(reply.error(), AppError::platform(c.message));
  }
}

TEST_F(Authorized, SuccessesOtherThan200PassUnchanged) {
  sign_in_fresh();
  // Samples the 2xx range up to its upper end; the status must come through as it was sent.
  for (const int status : {201, 204, 299}) {
    server.on("GET", "/api/eng/tasks/abc").reply(Reply::status_only(status));
    auto reply = call();
    ASSERT_TRUE(reply) << status;
    EXPECT_EQ(reply->status, status);
  }
}

TEST_F(Authorized, A401RenewsTheSignInAndAsksToTryAgainWithoutResending) {
  sign_in_fresh(Tokens{.access_token = "first"});
  // The renewal must be scripted before the call, because the reply check itself asks for it on
  // seeing the 401.
  server.on("POST", fake::kRefreshTarget).reply(fake::refresh_reply(Tokens{.access_token = "renewed"}));
  server.on("GET", "/api/eng/tasks/abc").reply(Reply::json(401, R"({"error":"jwt expired"})"));

  auto reply = call("load task");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), AppError::platform("load task: Varnex did not accept the request; try again"));
  // One GET and one token request: the check renews the sign-in but leaves repeating the call to
  // the caller.
  EXPECT_EQ(server.requests_to("GET", "/api/eng/tasks/abc").size(), 1u);
  EXPECT_EQ(server.requests_to("POST", "/auth/v1/token").size(), 1u);

  // The next attempt carries the renewed token.
  server.on("GET", "/api/eng/tasks/abc").reply(Reply::json(200, "{}"));
  ASSERT_TRUE(call());
  EXPECT_EQ(server.requests_to("GET", "/api/eng/tasks/abc").back().header("authorization"), "Bearer renewed");
}

TEST_F(Authorized, A401WhoseRenewalIsRefusedSignsOut) {
  sign_in_fresh();
  // A refused renewal ends the sign-in: the error becomes an auth error without the label, the
  // session reads as signed out and the stored record is deleted.
  server.on("POST", fake::kRefreshTarget).reply(Reply::json(400, R"({"error":"invalid_grant"})"));
  server.on("GET", "/api/eng/tasks/abc").reply(Reply::status_only(401));
  auto reply = call();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), AppError::auth("session expired; please sign in again"));
  EXPECT_FALSE(auth::auth_session(sign_in.context()).signed_in);
  EXPECT_FALSE(sign_in.stored_record());
}

TEST_F(Authorized, A401WhileSignedOutAsksNobody) {
  // The 401 is made by hand, since a signed-out context could not have built the request. With no
  // sign-in to renew, the check fails without any network traffic.
  auto checked = check_platform_reply(sign_in.context(), HttpReply{.status = 401}, "load task");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), AppError::auth("not signed in"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Authorized, SignedOutRequestsAreNotBuilt) {
  const auto client = new_platform_client();
  auto request = build_authorized_request(sign_in.context(), client, "GET", "/api/x");
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error(), AppError::auth("not signed in"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Authorized, AnAccountServiceAddressWithoutHostFailsAfterTheToken) {
  sign_in_fresh();
  // The configuration is cached already; the same sign-in over a fresh cache
  // reads the new value.
  config::DesktopConfigCache fresh_config;
  auth::AuthContext fresh(sign_in.shared_store(), sign_in.clock(), fresh_config, sign_in.recent_errors());
  // Copies the live session, so this context already holds a token and the build gets as far as
  // deriving the cookie name, which is the step that must fail.
  fresh.with_state([&](auth::AuthContext::State& s) { s.session = auth::clone_auth_session(sign_in.context()); });
  fake::ScopedEnv env("VARNEX_SUPABASE_URL", "not-a-url");
  const auto client = new_platform_client();
  auto request = build_authorized_request(fresh, client, "GET", "/api/x");
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error(), AppError::auth("cannot derive Supabase project ref from VARNEX_SUPABASE_URL"));
}

TEST_F(Authorized, TokensGoOnlyToASafePlatformAddress) {
  sign_in_fresh();
  // Plain http to a host other than this computer. The refusal comes while building, so no request
  // carrying the token exists to be sent.
  fake::ScopedEnv env(kPlatformUrlVariable, "http://platform.example");
  const auto client = new_platform_client();
  auto request = build_authorized_request(sign_in.context(), client, "GET", "/api/x");
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error(), AppError::auth("VARNEX_PLATFORM_URL must be an https address (plain http only on this "
                                            "computer) before Varnex sends your sign-in to it"));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace varnex::platform
