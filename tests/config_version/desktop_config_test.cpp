/*
 * Checks how the desktop configuration, a Supabase address and its key, is chosen between two
 * environment variables and the platform's reply. The fixture clears both variables first, so
 * load_desktop_config asks the fake platform unless a case sets a complete pair. The cache passed
 * in decides whether a later call asks again, and the count of requests that arrived tells a
 * stored answer from a new one. The last cases cover replies that cannot be used and a connection
 * that gives none.
 */
#include <gtest/gtest.h>

#include "config/desktop_config.hpp"
#include "fake_platform/auth_routes.hpp"

namespace varnex::config {
namespace {

using fake::Reply;

class DesktopConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The platform's answer, not the environment, unless a case sets it.
    env.set(kSupabaseUrlVariable, std::nullopt).set(kSupabaseAnonKeyVariable, std::nullopt);
  }
  std::size_t asked() const { return server.requests_to("GET", "/api/desktop/config").size(); }

  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
  fake::ScopedEnv env;
};

TEST_F(DesktopConfigTest, BothVariablesSetMeansNoRequest) {
  // Both values carry blanks and the address ends in two slashes. The result is trimmed and loses
  // the slashes, so later paths can be appended to it.
  env.set(kSupabaseUrlVariable, "  https://abcd.supabase.co//  ").set(kSupabaseAnonKeyVariable, "\t key-1 \n");
  auto config = load_desktop_config(sign_in.desktop_config());
  ASSERT_TRUE(config) << error_message(config.error());
  EXPECT_EQ(config->supabase_url, "https://abcd.supabase.co");
  EXPECT_EQ(config->supabase_anon_key, "key-1");
  EXPECT_TRUE(config->from_environment);
  EXPECT_EQ(config->url_setting(), "VARNEX_SUPABASE_URL");
  EXPECT_EQ(asked(), 0u);
}

TEST_F(DesktopConfigTest, OneVariableAloneIsIgnoredAndThePlatformAsked) {
  server.on("GET", "/api/desktop/config")
      .reply(Reply::json(200, R"({"supabaseUrl":" https://p.supabase.co/ ","supabaseAnonKey":" k ","more":1})"));
  // Half a pair is not filled up from the platform: in each row both values come from the reply.
  // The third row has a key made of blanks, which counts as unset.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {"https://env.supabase.co", std::nullopt},
      {std::nullopt, "key"},
      {"https://env.supabase.co", "   "},
  };
  for (const auto& [url, key] : cases) {
    // A new cache per pass. A shared one would serve the second and third rows from the first
    // reply, and asked() would end at 1 instead of 3.
    DesktopConfigCache fresh;
    fake::ScopedEnv vars;
    vars.set(kSupabaseUrlVariable, url).set(kSupabaseAnonKeyVariable, key);
    auto config = load_desktop_config(fresh);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->supabase_url, "https://p.supabase.co");
    EXPECT_EQ(config->supabase_anon_key, "k");
    EXPECT_FALSE(config->from_environment);
  }
  EXPECT_EQ(asked(), cases.size());
  const auto sent = server.requests().at(0);
  EXPECT_FALSE(sent.header("user-agent"));
  EXPECT_FALSE(sent.header("authorization"));
}

TEST_F(DesktopConfigTest, TheFirstAnswerStaysForTheProcess) {
  // The first reply is an array, read by position: address, then key. The second reply waits in
  // the queue and would show up if the cache were passed over.
  server.on("GET", "/api/desktop/config")
      .reply(Reply::json(200, R"(["https://first.supabase.co","k1"])"))
      .then(Reply::json(200, R"({"supabaseUrl":"https://second.supabase.co","supabaseAnonKey":"k2"})"));
  ASSERT_EQ(load_desktop_config(sign_in.desktop_config())->supabase_url, "https://first.supabase.co");
  // A complete pair set after the first load changes nothing, because the stored answer wins over
  // the environment.
  env.set(kSupabaseUrlVariable, "https://env.supabase.co").set(kSupabaseAnonKeyVariable, "k3");
  EXPECT_EQ(load_desktop_config(sign_in.desktop_config())->supabase_url, "https://first.supabase.co");
  EXPECT_EQ(load_desktop_config(sign_in.desktop_config())->supabase_anon_key, "k1");
  EXPECT_EQ(asked(), 1u);
}

TEST_F(DesktopConfigTest, FailuresAreNotCached) {
  struct Case {
    Reply reply;
    std::string message;
  };
  // A status such as 404 or 503 is named in the message. With status 200, a missing, repeated or
  // null member gives one common decoding error.
  const std::vector<Case> cases = {
      {Reply::text(404, "<html/>"), "Varnex did not return the desktop configuration (404 Not Found)"},
      {Reply::json(503, "{}"), "Varnex did not return the desktop configuration (503 Service Unavailable)"},
      {Reply::json(200, R"({"supabaseUrl":"https://p.supabase.co"})"),
       "bad desktop configuration response: error decoding response body"},
      {Reply::json(200, R"({"supabaseUrl":"a","supabaseAnonKey":"b","supabaseAnonKey":"c"})"),
       "bad desktop configuration response: error decoding response body"},
      {Reply::json(200, R"({"supabaseUrl":null,"supabaseAnonKey":"b"})"),
       "bad desktop configuration response: error decoding response body"},
  };
  for (const auto& c : cases) {
    server.on("GET", "/api/desktop/config").reply(c.reply);
    // The same cache is used for all five rows, so five requests show that no failure was stored.
    auto config = load_desktop_config(sign_in.desktop_config());
    ASSERT_FALSE(config) << c.message;
    EXPECT_EQ(config.error(), AppError::platform(c.message));
  }
  EXPECT_EQ(asked(), cases.size());

  // An empty value from the platform is taken as it is.
  server.on("GET", "/api/desktop/config").reply(Reply::json(200, R"({"supabaseUrl":"","supabaseAnonKey":""})"));
  auto config = load_desktop_config(sign_in.desktop_config());
  ASSERT_TRUE(config);
  EXPECT_EQ(config->supabase_url, "");
}

TEST_F(DesktopConfigTest, AnUnreachablePlatform) {
  server.on("GET", "/api/desktop/config").reply(Reply::closed());
  auto config = load_desktop_config(sign_in.desktop_config());
  ASSERT_FALSE(config);
  // Just the start is compared, which leaves the transport free to add its own detail.
  EXPECT_TRUE(config.error().text().starts_with("could not reach Varnex: error sending request")) << config.error().text();
}

}  // namespace
}  // namespace varnex::config
