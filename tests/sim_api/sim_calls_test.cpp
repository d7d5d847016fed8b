// The session calls against the loopback platform over real HTTP.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_platform/auth_routes.hpp"
#include "sim_api/sim_calls.hpp"

namespace varnex::sim_api {
namespace {

using fake::Reply;

// Gives each test its own loopback platform with a user signed in. SetUp fetches an access token
// and only then clears the recorded requests, so what a test counts later are its own calls and
// not those of the sign-in.
class SimCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    sign_in.sign_in_as();
    ASSERT_TRUE(auth::current_access_token(sign_in.context()));
    server.clear_requests();
  }
  std::vector<fake::RecordedRequest> sent(std::string_view method, std::string_view path) const {
    return server.requests_to(method, path);
  }

  // Declared before sign_in, which is built from it. Members are destroyed in reverse order, so
  // the server outlives the sign-in.
  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
};

TEST_F(SimCalls, SaveOutcomesAndFailures) {
  struct Case {
    std::string name;
    Reply reply;
    std::optional<StateSaveOutcome> outcome;
    std::string error;
  };
  // A 409 with a revision inside "conflict" is an outcome, not an error, so the caller gets 12 as
  // a value. A 409 without it is an error about the conflict response. Other failures carry the
  // server's own text after "save state". A 200 still fails when "revision" is absent, as with
  // {"rev":7}, while extra fields such as "other" are ignored.
  const std::vector<Case> cases = {
      {"saved", Reply::json(200, R"({"revision":7,"other":1})"), StateSaved{7}, ""},
      {"conflict", Reply::json(409, R"({"conflict":{"revision":12}})"), StateConflicted{12}, ""},
      {"conflict not json", Reply::text(409, "busy"), std::nullopt,
       "platform error: bad conflict response: error decoding response body"},
      {"conflict without revision", Reply::json(409, R"({"error":"stale"})"), std::nullopt,
       "platform error: bad conflict response: error decoding response body"},
      {"refused", Reply::json(500, R"({"error":"db down"})"), std::nullopt, "platform error: save state: db down"},
      {"saved but unreadable", Reply::json(200, R"({"rev":7})"), std::nullopt,
       "platform error: bad state response: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The route is the same in every round, so the reply set here has to take the place of the one
    // before.
    server.on("PATCH", "/api/sim/sessions/s-1/state").reply(c.reply);
    StatePatch patch;
    patch.notes = "n";
    auto out = save_session_state(sign_in.context(), platform::new_platform_client(), "s-1", patch, 3);
    if (c.outcome) {
      ASSERT_TRUE(out) << error_message(out.error());
      EXPECT_EQ(*out, *c.outcome);
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(error_message(out.error()), c.error);
    }
  }
  // A conflict is no sign-in failure: no renewal was asked for.
  EXPECT_TRUE(sent("POST", "/auth/v1/token").empty());
}

TEST_F(SimCalls, SaveBodyCarriesOnlyPresentFieldsAndTheBaseRevisionFirst) {
  server.on("PATCH", "/api/sim/sessions/s-1/state").reply(Reply::json(200, R"({"revision":1})"));
  ASSERT_TRUE(save_session_state(sign_in.context(), platform::new_platform_client(), "s-1", StatePatch{}, 0));
  StatePatch patch;
  patch.notes = "hi";
  patch.workspace = nlohmann::json{{"files", {{"a", "x"}}}};
  ASSERT_TRUE(save_session_state(sign_in.context(), platform::new_platform_client(), "s-1", patch, 42));
  const auto reqs = sent("PATCH", "/api/sim/sessions/s-1/state");
  ASSERT_EQ(reqs.size(), 2u);
  // Bodies are compared as raw text, so key order counts and a field sent as null would show. A
  // base revision of 0 is still written out and not treated as absent.
  EXPECT_EQ(reqs[0].body, R"({"baseRevision":0})");
  EXPECT_EQ(reqs[1].body, R"({"baseRevision":42,"notes":"hi","workspace":{"files":{"a":"x"}}})");
  EXPECT_EQ(reqs[1].header("Content-Type"), "application/json");
  EXPECT_TRUE(reqs[1].header("Authorization"));
}

TEST_F(SimCalls, EveryCallLabelsARefusalAndSendsOnce) {
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    // Returns the error, or nullopt on success, so calls with different result types fit into one
    // table.
    std::function<std::optional<AppError>()> run;
    std::string label;
  };
  const auto client = std::make_shared<platform::PlatformClient>(platform::new_platform_client());
  const std::vector<Case> cases = {
      {"save", "PATCH", "/api/sim/sessions/s-1/state",
       [&] {
         auto r = save_session_state(sign_in.context(), *client, "s-1", {}, 0);
         return r ? std::nullopt : std::optional(r.error());
       },
       "save state"},
      {"fetch", "GET", "/api/sim/sessions/s-1",
       [&] {
         auto r = fetch_session_as<nlohmann::json>(sign_in.context(), *client, "s-1");
         return r ? std::nullopt : std::optional(r.error());
       },
       "fetch session"},
      {"messages", "GET", "/api/sim/sessions/s-1/messages",
       [&] {
         auto r = list_session_messages_as<nlohmann::json>(sign_in.context(), *client, "s-1");
         return r ? std::nullopt : std::optional(r.error());
       },
       "list messages"},
      {"submit", "POST", "/api/sim/sessions/s-1/submit",
       [&] {
         auto r = submit_session_as<nlohmann::json>(sign_in.context(), *client, "s-1", nlohmann::json::object(),
                                                    std::nullopt, false);
         return r ? std::nullopt : std::optional(r.error());
       },
       "submit"},
  };
  for (const int status : {409, 403}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + " " + std::to_string(status));
      // Clears the record for each case, so the count of one below belongs to this call alone.
      server.clear_requests();
      server.on(c.method, c.path).reply(Reply::json(status, R"({"error":"nope"})"));
      auto error = c.run();
      if (c.name == "save" && status == 409) {
        // The 409 of a save is its conflict road.
        ASSERT_TRUE(error);
        // The body {"error":"nope"} has no conflict revision, so the save fails while its 409 is
        // being read and the server's text does not appear. The other three calls treat 409 like
        // 403 and quote "nope" after their label.
        EXPECT_EQ(error_message(*error), "platform error: bad conflict response: error decoding response body");
      } else {
        ASSERT_TRUE(error);
        EXPECT_EQ(error_message(*error), "platform error: " + c.label + ": nope");
      }
      EXPECT_EQ(sent(c.method, c.path).size(), 1u);
    }
  }
  // For a 401 the server's word "expired" is replaced by a fixed sentence behind the label. The
  // single recorded request shows that the call is not repeated.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " 401");
    server.clear_requests();
    server.on(c.method, c.path).reply(Reply::json(401, R"({"error":"expired"})"));
    auto error = c.run();
    ASSERT_TRUE(error);
    EXPECT_EQ(error_message(*error), "platform error: " + c.label + ": Varnex did not accept the request; try again");
    EXPECT_EQ(sent(c.method, c.path).size(), 1u);
  }
}

TEST_F(SimCalls, SubmitBodyAndReadingFailures) {
  server.on("POST", "/api/sim/sessions/s-1/submit").reply(Reply::json(200, R"({"alreadySubmitted":false})"));
  const auto client = platform::new_platform_client();
  // With no snapshot the body must hold just the answers and the disclosure flag; the exact text
  // compared below would reveal a null fileSnapshot.
  ASSERT_TRUE(submit_session_as<nlohmann::json>(sign_in.context(), client, "s-1", nlohmann::json{{"q", 1}},
                                                std::nullopt, true));
  ASSERT_TRUE(submit_session_as<nlohmann::json>(sign_in.context(), client, "s-1", nlohmann::json::array(),
                                                hash_package_files({{"a.txt", "x"}}, "sc", "1"), false));
  const auto reqs = sent("POST", "/api/sim/sessions/s-1/submit");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, R"({"answers":{"q":1},"externalAiDisclosed":true})");
  const auto second = reqs[1].json();
  EXPECT_EQ(second["fileSnapshot"]["files"]["a.txt"], "x");
  EXPECT_EQ(second.begin().key(), "answers");

  // The body starts with a valid object, but a second one follows. The whole body has to be a
  // single JSON value, so the fetch fails despite status 200.
  server.on("GET", "/api/sim/sessions/s-1").reply(Reply::json(200, R"({"a":1} {"b":2})"));
  auto fetched = fetch_session_as<nlohmann::json>(sign_in.context(), client, "s-1");
  ASSERT_FALSE(fetched);
  EXPECT_EQ(error_message(fetched.error()), "platform error: bad session payload: error decoding response body");
}

TEST(SessionPath, AnIdStaysOneSegment) {
  // A slash becomes %2F, a question mark %3F and a hash %23, so an id can neither add path
  // segments nor start a query or fragment. The dots stay, but in "..%2F..%2Fadmin" they are plain
  // text within one segment.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"s-1", "/api/sim/sessions/s-1/state"},
      {"../../admin", "/api/sim/sessions/..%2F..%2Fadmin/state"},
      {"a?b#c", "/api/sim/sessions/a%3Fb%23c/state"},
  };
  for (const auto& [id, path] : cases) EXPECT_EQ(session_path(id, "/state"), path) << id;
}

TEST_F(SimCalls, UnreachablePlatformIsNamed) {
  // Set after SetUp has signed in against the fake server and before the client is made. Port 1 on
  // loopback normally has no listener, so the connection fails. Only the opening of the message is
  // compared, as the rest may vary.
  fake::ScopedEnv env("VARNEX_PLATFORM_URL", "http://127.0.0.1:1");
  auto out = save_session_state(sign_in.context(), platform::new_platform_client(), "s-1", {}, 0);
  ASSERT_FALSE(out);
  EXPECT_TRUE(error_message(out.error()).starts_with("platform error: could not reach platform: "))
      << error_message(out.error());
}

}  // namespace
}  // namespace varnex::sim_api
