// The Passport project requests and the GitHub repositories on the
// Passport, against the loopback platform.
#include "passport/passport.hpp"
#include "passport_fixture.hpp"

namespace varnex::passport {
namespace {

using fake::Reply;
using nlohmann::json;
using passport_testing::kId;
using passport_testing::kIdUpper;
using passport_testing::outcome_of;
using passport_testing::RequestCase;

class PassportProjects : public passport_testing::PassportWorld {};

// Plain reads turn a failed request into an error. The save instead hands a 409 or 422 back as a
// value with "ok":false, so that the page can show the conflict, and keeps errors for replies such
// as a 401. The import action gives the same kind of wrapped value when accepted and an error on a
// 500.
TEST_F(PassportProjects, ReadsAndWrites) {
  const std::string id(kId);
  // Upper case with blanks around it, while the route and the expected body use the plain
  // lower-case id. A case that passes this in succeeds only if the id is both trimmed and
  // lower-cased.
  const std::string padded = "  " + std::string(kIdUpper) + " ";
  // Answers are compared as text, so the order of members counts. JSON passed through from the
  // server comes out sorted by key, which is why {"z":1,"a":[true]} is expected as
  // {"a":[true],"z":1}. The wrapper around a save keeps its own order, with ok and status first.
  run_cases({
      {"context: the id trimmed and lower-cased", "GET", "/api/passport/context?projectId=" + id,
       Reply::json(200, R"({"z":1,"a":[true]})"),
       [&] { return outcome_of(projects_context(sign_in.context(), padded)); }, R"({"a":[true],"z":1})", std::nullopt},
      {"report versions", "GET", "/api/passport/capability-reports?projectId=" + id, Reply::json(200, "[]"),
       [&] { return outcome_of(projects_report_versions(sign_in.context(), id)); }, "[]", std::nullopt},
      {"server list with an empty body", "GET", "/api/passport/projects", Reply::status_only(200),
       [this] { return outcome_of(projects_server_list(sign_in.context())); }, std::nullopt,
       AppError::platform("load projects: unreadable response: EOF while parsing a value at line 1 column 0")},
      {"imports answered 500", "GET", "/api/passport/imports", Reply::text(500, "boom"),
       [this] { return outcome_of(projects_imports(sign_in.context())); }, std::nullopt,
       AppError::platform("load imports: HTTP 500 Internal Server Error")},
      {"save: 409 is a refused outcome", "PUT", "/api/passport/context",
       Reply::json(409, R"({"error":{"code":"stale"},"current":{"version":4}})"),
       [&] { return outcome_of(projects_save_contribution(sign_in.context(), padded, 0, nullptr)); },
       R"({"ok":false,"status":409,"error":{"code":"stale"},"current":{"version":4}})", std::nullopt,
       [&](const fake::RecordedRequest& r) {
         // The null contribution is sent as an explicit null and the version 0 is sent too;
         // neither is dropped as if it were unset. The id in the body is the cleaned one, not the
         // padded text passed in.
         EXPECT_EQ(r.body, R"({"contribution":null,"expectedVersion":0,"projectId":")" + id + R"("})");
         EXPECT_EQ(r.header("Content-Type"), "application/json");
       }},
      {"save: 422 with HTML", "PUT", "/api/passport/context", Reply::text(422, "<html>"),
       [&] {
         // nlohmann reads the nested pair as the object {"text":"mine"}. The reply is HTML, so
         // there is nothing to take error or current from, and both are null in the answer.
         return outcome_of(projects_save_contribution(sign_in.context(), id, 3, json{{"text", "mine"}}));
       },
       R"({"ok":false,"status":422,"error":null,"current":null})", std::nullopt},
      {"save: 204 accepted with body null", "PUT", "/api/passport/context", Reply::status_only(204),
       [&] {
         // An empty body is fine for a save and shows up as "body":null, whereas the project list
         // above treats an empty body as unreadable.
         return outcome_of(projects_save_contribution(sign_in.context(), id, 3, json{{"text", "mine"}}));
       },
       R"({"ok":true,"status":204,"body":null})", std::nullopt},
      {"save: 401 is an error, sent once", "PUT", "/api/passport/context", Reply::json(401, "{}"),
       [&] { return outcome_of(projects_save_contribution(sign_in.context(), id, 1, 2)); }, std::nullopt,
       AppError::platform("save contribution: Varnex did not accept the request; try again")},
      {"import action", "POST", "/api/passport/imports/" + id, Reply::json(200, R"({"job":{"state":"queued"}})"),
       [&] { return outcome_of(projects_import_action(sign_in.context(), kIdUpper, "resume")); },
       R"({"ok":true,"status":200,"body":{"job":{"state":"queued"}}})", std::nullopt,
       [](const fake::RecordedRequest& r) { EXPECT_EQ(r.body, R"({"action":"resume"})"); }},
      {"import action answered 500 with a JSON error", "POST", "/api/passport/imports/" + id,
       Reply::json(500, R"({"error":"queue down"})"),
       [&] { return outcome_of(projects_import_action(sign_in.context(), id, "retry")); }, std::nullopt,
       AppError::platform("update import: queue down")},
  });
}

// Each input here is refused before anything is sent, so no route is scripted. The cases also fix
// the order of the checks and which message belongs to which mistake.
TEST_F(PassportProjects, LocalChecksComeFirstAndSendNothing) {
  const std::string id(kId);
  struct Case {
    std::string name;
    std::function<passport_testing::Outcome()> run;
    AppError error;
  };
  // An id must have the hyphenated 36-character form: the same digits without hyphens, in braces
  // or with one more character are not found. Actions get no clean-up, so "Retry" and "retry " are
  // both refused although ids are trimmed and lower-cased. The id "x" with the action "delete"
  // reports the import, which shows that the id is checked first. A blank repository gets the
  // "enter" message, while a malformed one gets "choose".
  const std::vector<Case> cases = {
      {"32 hex digits",
       [this] { return outcome_of(projects_context(sign_in.context(), "0b5e1c1e3a554d1a9c2b6f3f7f1e2a10")); },
       AppError::not_found("project")},
      {"braces", [&] { return outcome_of(projects_report_versions(sign_in.context(), "{" + id + "}")); },
       AppError::not_found("project")},
      {"37 characters", [&] { return outcome_of(projects_save_contribution(sign_in.context(), id + "0", 1, nullptr)); },
       AppError::not_found("project")},
      {"Retry", [&] { return outcome_of(projects_import_action(sign_in.context(), id, "Retry")); },
       AppError::execution("choose retry, resume or cancel")},
      {"retry and a space", [&] { return outcome_of(projects_import_action(sign_in.context(), id, "retry ")); },
       AppError::execution("choose retry, resume or cancel")},
      {"a bad job id before a bad action",
       [this] { return outcome_of(projects_import_action(sign_in.context(), "x", "delete")); },
       AppError::not_found("import")},
      {"add: owner with an underscore",
       [this] { return outcome_of(add_project(sign_in.context(), "octo_org/repo", "", std::nullopt)); },
       AppError::execution("choose a repository as owner/name")},
      {"add: empty", [this] { return outcome_of(add_project(sign_in.context(), "  ", "", std::nullopt)); },
       AppError::execution("enter a repository as owner/name")},
      {"add: a web address",
       [this] { return outcome_of(add_project(sign_in.context(), "https://github.com/a/b", "", std::nullopt)); },
       AppError::execution("choose a repository as owner/name")},
      {"add: a/b/c", [this] { return outcome_of(add_project(sign_in.context(), "a/b/c", "", std::nullopt)); },
       AppError::execution("choose a repository as owner/name")},
      {"remove: owner/", [this] { return outcome_of(remove_project(sign_in.context(), "owner/")); },
       AppError::execution("unknown project")},
  };
  for (const auto& c : cases) {
    auto got = c.run();
    // The fatal check stops the test before an empty error would be dereferenced below.
    ASSERT_TRUE(got.error) << c.name;
    EXPECT_EQ(*got.error, c.error) << c.name << ": " << error_message(*got.error);
  }
  // Only paths under /api/ are counted, so token requests made for the fixture's sign-in do not
  // disturb the zero.
  EXPECT_EQ(platform_requests(), 0u);
}

// Shows which check comes first when the account is signed out and the input is bad as well. The
// order differs between the commands.
TEST_F(PassportProjects, SignedOut) {
  fake::FakePlatform other;
  fake::FakeSignIn signed_out(other);
  EXPECT_EQ(projects_imports(signed_out.context()).error(), AppError::auth("sign in first, then open your projects"));
  EXPECT_EQ(projects_server_list(signed_out.context()).error(),
            AppError::auth("sign in first, then open your projects"));
  EXPECT_EQ(projects_context(signed_out.context(), kId).error(), AppError::auth("not signed in"));
  // A malformed id is reported even without a sign-in, so this command checks the id first; the
  // valid id above gets as far as the sign-in error.
  EXPECT_EQ(projects_context(signed_out.context(), "nope").error(), AppError::not_found("project"));
  // Here the order is reversed: the text is no repository name, yet the missing sign-in is what
  // gets reported.
  EXPECT_EQ(add_project(signed_out.context(), "not a repo", "", std::nullopt).error(),
            AppError::auth("sign in first, then add a project"));
  // An empty repository name also gives way to the sign-in error, and the wording is the one used
  // for editing the profile.
  EXPECT_EQ(remove_project(signed_out.context(), "").error(), AppError::auth("sign in first, then edit your profile"));
  EXPECT_TRUE(other.requests().empty());
}

// After a 401 the sign-in is renewed, but the request is not repeated with the new token; the
// caller gets an error that asks for another try.
TEST_F(PassportProjects, ARefreshedSignInIsNeverResent) {
  server.on("GET", "/api/passport/projects").reply(Reply::json(401, "{}"));
  EXPECT_EQ(projects_server_list(sign_in.context()).error(),
            AppError::platform("load projects: Varnex did not accept the request; try again"));
  // A silent retry would show up as a second GET here.
  EXPECT_EQ(server.requests_to("GET", "/api/passport/projects").size(), 1u);
  // The first renewal made the token, the 401 one more.
  EXPECT_EQ(server.requests_to("POST", "/auth/v1/token").size(), 2u);
}

// Adding a project takes two requests. The first asks for a preview of the repository, and the
// second starts an import pinned to the commitSha and revisionRef that the preview named, so what
// is imported is the revision that was previewed.
TEST_F(PassportProjects, AddProjectPreviewsThenImportsThatRevision) {
  // stars is extra data: it must appear in the answer, which carries the whole preview, but not in
  // the import request, which takes only the two revision members.
  const std::string preview = R"({"commitSha":"abc","revisionRef":"refs/heads/main","stars":3})";
  // These cases end at the preview. A 422, a 503 or a preview without a revision gives an
  // {"error":...} value the page can show, with a stock text when the reply offers none, while a
  // 500 is a real error.
  run_cases({
      {"preview refused with a text", "POST", "/api/passport/github", Reply::json(422, R"({"error":"private repo"})"),
       [this] { return outcome_of(add_project(sign_in.context(), " octo-org/my.repo_1 ", "mine", std::nullopt)); },
       R"({"error":"private repo"})", std::nullopt,
       [](const fake::RecordedRequest& r) { EXPECT_EQ(r.body, R"({"input":"octo-org/my.repo_1","preview":true})"); }},
      {"preview 503 not JSON", "POST", "/api/passport/github", Reply::text(503, "busy"),
       [this] { return outcome_of(add_project(sign_in.context(), "o/r", "", std::nullopt)); },
       R"({"error":"GitHub could not read that repository."})", std::nullopt},
      {"preview without a revision", "POST", "/api/passport/github",
       Reply::json(200, R"({"preview":{"commitSha":"abc","revisionRef":null}})"),
       [this] { return outcome_of(add_project(sign_in.context(), "o/r", "", std::nullopt)); },
       R"({"error":"Enter a single repository as owner/name, not a GitHub profile."})", std::nullopt},
      {"preview answered 500", "POST", "/api/passport/github", Reply::text(500, ""),
       [this] { return outcome_of(add_project(sign_in.context(), "o/r", "", std::nullopt)); }, std::nullopt,
       AppError::platform("preview repository: HTTP 500 Internal Server Error")},
  });
  EXPECT_TRUE(server.requests_to("POST", "/api/passport/imports").empty());

  // These cases need two scripted routes, the preview and the import, and a RequestCase holds only
  // one, so they have their own table and loop. Each sets either value or error, and the loop
  // picks its checks by error.
  struct ImportCase {
    std::string name;
    Reply reply;
    std::optional<std::string> value;
    std::optional<AppError> error;
  };
  // In the 201 case the server's own "preview":"theirs" is replaced by the preview from the first
  // request. An array has no members to add to, so [1] is returned unchanged. An empty 409 becomes
  // a value with a stock text, while a 401 or a body that is not JSON is an error.
  const std::vector<ImportCase> imports = {
      {"201 object: the preview added", Reply::json(201, R"({"jobId":"j","preview":"theirs"})"),
       R"({"jobId":"j","preview":{"commitSha":"abc","revisionRef":"refs/heads/main","stars":3}})", std::nullopt},
      {"array: returned as it is", Reply::json(200, "[1]"), "[1]", std::nullopt},
      {"409 empty", Reply::status_only(409), R"({"error":"The import could not be started."})", std::nullopt},
      {"401", Reply::json(401, "{}"), std::nullopt,
       AppError::platform("start import: Varnex did not accept the request; try again")},
      {"200 not JSON", Reply::text(200, "ok"), std::nullopt,
       AppError::platform("bad import response: expected value at line 1 column 1")},
  };
  for (const auto& c : imports) {
    // Exactly one import request is expected below, so those of the previous case have to go
    // first.
    server.clear_requests();
    sign_in.sign_in_as();
    server.on("POST", "/api/passport/github").reply(Reply::json(200, R"({"preview":)" + preview + "}"));
    server.on("POST", "/api/passport/imports").reply(c.reply);
    // The contribution is padded to show that it is trimmed to "my part"; the login "Octo" must
    // keep its capital.
    auto got = outcome_of(add_project(sign_in.context(), "o/r", "  my part  ", "Octo"));
    if (c.error) {
      ASSERT_TRUE(got.error) << c.name;
      EXPECT_EQ(*got.error, *c.error) << c.name << ": " << error_message(*got.error);
    } else {
      ASSERT_TRUE(got.value) << c.name << ": " << error_message(*got.error);
      EXPECT_EQ(*got.value, *c.value) << c.name;
    }
    const auto sent = server.requests_to("POST", "/api/passport/imports");
    // Fatal, because sent[0] is read next.
    ASSERT_EQ(sent.size(), 1u) << c.name;
    // The two raw strings join into one body with its keys in sorted order.
    EXPECT_EQ(sent[0].body,
              R"({"commitSha":"abc","contribution":"my part","githubLogin":"Octo","repository":"o/r",)"
              R"("revisionRef":"refs/heads/main"})");
  }
}

TEST_F(PassportProjects, RemoveProject) {
  // The repository travels in the query, trimmed and with its slash left unescaped. The fixture
  // cuts the path at the question mark before it counts requests, so the query itself is checked
  // through target. Unlike a save, a removal answered with an empty 204 is an error, since the
  // reply has to be JSON.
  run_cases({
      {"object", "DELETE", "/api/passport/projects?repo=o/r.x", Reply::json(200, R"({"removed":true})"),
       [this] { return outcome_of(remove_project(sign_in.context(), " o/r.x ")); }, R"({"removed":true})", std::nullopt,
       [](const fake::RecordedRequest& r) { EXPECT_EQ(r.target, "/api/passport/projects?repo=o/r.x"); }},
      {"empty 204", "DELETE", "/api/passport/projects?repo=o/r", Reply::status_only(204),
       [this] { return outcome_of(remove_project(sign_in.context(), "o/r")); }, std::nullopt,
       AppError::platform("bad remove-project response: EOF while parsing a value at line 1 column 0")},
  });
}

}  // namespace
}  // namespace varnex::passport
