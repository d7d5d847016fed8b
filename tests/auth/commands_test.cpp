// The sign-in's commands as the page reaches them: through the real command
// table and dispatcher.
#include <gtest/gtest.h>

#include <future>

#include "fake_platform/auth_routes.hpp"
#include "main/app_setup.hpp"
#include "command/recording_app_handle.hpp"
#include "support/temp_dir.hpp"

namespace varnex {
namespace {

using namespace std::chrono_literals;

class Commands : public ::testing::Test {
 protected:
  // Turns the dispatcher's callback into a blocking call, so sync and async commands are tested
  // alike. The payload must be valid JSON, or parsing throws before anything is dispatched.
  CommandReply call(std::string name, std::string_view payload_json) {
    std::promise<CommandReply> promise;
    auto answered = promise.get_future();
    core.dispatcher().dispatch(CommandRequest(std::move(name), nlohmann::json::parse(payload_json), app,
                                              [&promise](CommandReply r) { promise.set_value(std::move(r)); }));
    // A command that never answers fails the test after 20 seconds instead of hanging it.
    if (answered.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return CommandReply::failure("null");
    }
    return answered.get();
  }

  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
  testing_support::TempDir data;
  RecordingAppHandle app;
  // Declared last because it uses the members above: the data folder through the lookup, and the
  // store of the fake sign-in, which lets a test see what the core keeps.
  Core core{FolderLookup{[this] { return std::optional(data.path()); }, [] { return std::nullopt; }},
            runtime::default_pool_sizes(), sign_in.shared_store()};
};

// Stands for a start without any link: it reports none and drops the listener, so nothing but the
// test's own calls can reach the sign-in.
class NoLinks final : public DeepLinkSource {
 public:
  std::optional<std::vector<std::string>> current_links() override { return std::nullopt; }
  void listen(std::move_only_function<void(std::string_view)>) override {}
};

TEST_F(Commands, RowsAreRegisteredWithTheirModesAndArguments) {
  const auto described = describe_commands(core.table());
  const std::vector<std::string> expected = {
      R"({"name":"assignment_link_take","mode":"sync","app":false,"args":[]})",
      R"({"name":"auth_complete_link","mode":"sync","app":true,"args":["url"]})",
      R"({"name":"auth_session","mode":"sync","app":false,"args":[]})",
      R"({"name":"auth_sign_in","mode":"sync","app":true,"args":[]})",
      R"({"name":"auth_sign_out","mode":"sync","app":true,"args":[]})",
      R"({"name":"bug_report_list","mode":"async","app":false,"args":[]})",
      R"({"name":"bug_report_submit","mode":"async","app":false,"args":["draft"]})",
      R"({"name":"check_client_version","mode":"async","app":false,"args":[]})",
      R"({"name":"settings_info","mode":"sync","app":false,"args":[]})",
  };
  std::vector<std::string> ours;
  for (const auto& row : described) {
    const std::string text = row.dump();
    for (const auto& e : expected) {
      // Keeps a row only if its whole text matches, in the table's order. Other commands may come
      // and go, but a missing row, a changed mode or argument, or a different order makes the
      // lists differ.
      if (e == text) ours.push_back(text);
    }
  }
  EXPECT_EQ(ours, expected);
}

TEST_F(Commands, AnswersAsThePageSeesThem) {
  NoLinks links;
  ASSERT_TRUE(core.setup(app, links));
  EXPECT_EQ(call("auth_session", "{}"), CommandReply::json(R"({"signed_in":false,"email":null,"expires_at":null})"));
  EXPECT_EQ(call("assignment_link_take", "{}"), CommandReply::json("null"));
  // Replies are compared as text, so the expected object is an ordered_json, which keeps its keys
  // as written here instead of sorting them.
  EXPECT_EQ(call("settings_info", "{}"),
            CommandReply::json(nlohmann::ordered_json{{"serverUrl", server.base_url()},
                                                      {"appVersion", "0.2.1"},
                                                      {"dataFolder", data.path().string()}}
                                   .dump()));
  // No version route is scripted on the fake, and the command still answers with a kind rather
  // than a failure.
  EXPECT_EQ(call("check_client_version", "{}"), CommandReply::json(R"({"kind":"unknown"})"));
  // A link of blanks counts as empty and is refused before any request, as the count at the end
  // confirms.
  EXPECT_EQ(call("auth_complete_link", R"({"url":"  "})"),
            CommandReply::failure(R"({"code":"auth_required","ref":"VARNEX-E1008","message":"authentication required: Paste the complete Varnex return link."})"));
  // A draft without a required field fails while the arguments are read, so the failure is plain
  // text and not the object with code, ref and message that the command's own errors have.
  EXPECT_EQ(call("bug_report_submit", R"({"draft":{"description":"d","screen":"s"}})"),
            CommandReply::failure_text("invalid args `draft` for command `bug_report_submit`: missing field `severity`"));
  EXPECT_EQ(call("bug_report_list", "{}"),
            CommandReply::failure(R"({"code":"auth_required","ref":"VARNEX-E1008","message":"authentication required: sign in first, then open your bug reports"})"));
  EXPECT_EQ(call("auth_sign_out", "{}"), CommandReply::json("null"));
  // One event for the whole sequence: signing out announces itself even when nobody was signed in,
  // and the refused link announces nothing.
  EXPECT_EQ(app.recorded_events().named("auth-changed").size(), 1u);
  // Only the version check asked the platform.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/api/desktop/version");
}

TEST_F(Commands, TheSignInIsKeptInTheStoreTheCoreWasHanded) {
  NoLinks links;
  ASSERT_TRUE(core.setup(app, links));
  // Written after setup, straight into the store, and the next command still sees it. The record
  // holds no access token, so the session is signed in with a null expiry.
  sign_in.store_record("r", "ana@example.com", "u1");
  EXPECT_EQ(call("auth_session", "{}"),
            CommandReply::json(R"({"signed_in":true,"email":"ana@example.com","expires_at":null})"));
  EXPECT_EQ(call("auth_sign_out", "{}"), CommandReply::json("null"));
  // Signing out must delete the stored record too, or the next read would sign the user in again.
  EXPECT_FALSE(sign_in.stored_record());
  EXPECT_EQ(call("auth_session", "{}"), CommandReply::json(R"({"signed_in":false,"email":null,"expires_at":null})"));
}

}  // namespace
}  // namespace varnex
