// The profile, the profile card and the Passport summary.
#include "passport_fixture.hpp"
#include "profile/profile.hpp"

namespace varnex::profile {
namespace {

using fake::Reply;
using nlohmann::json;
using passport_testing::outcome_of;

class Profile : public passport_testing::PassportWorld {};

// Serves both as a server reply and as the expected answer, so its members must stand in the order
// in which the card is written out.
constexpr std::string_view kCard = R"({"displayName":"Ana","headline":"Builds APIs","role":"Backend"})";

// Reading treats a 404 as having no profile and answers null, while the same status on a save is
// an error.
TEST_F(Profile, CardReadAndSaved) {
  const std::string eighty(80, 'n');
  // Each of these characters takes three bytes in UTF-8, so the name is 80 characters but 240
  // bytes long. It is accepted, which shows that the limit counts characters and not bytes.
  const std::string eighty_wide = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "名";
    return s;
  }();
  // Absent and null are different things here. Without a hub or a profile the answer is null, and
  // an empty profile gives a card of empty strings, but a profile or headline that is present as
  // null is an error. On a save the name is trimmed before it is measured: a blank on each side of
  // 80 letters makes 82 and still passes. Trimming also removes the wide blank U+3000, and only
  // the name has to be non-empty. The saved card comes from the reply, so "Builds APIs" is
  // answered although a blank headline was sent.
  run_cases({
      {"404 is no profile", "GET", "/api/profile", Reply::json(404, R"({"error":"none"})"),
       [this] { return outcome_of(get_profile(sign_in.context())); }, "null", std::nullopt},
      {"no hub", "GET", "/api/profile", Reply::json(200, "{}"),
       [this] { return outcome_of(get_profile(sign_in.context())); }, "null", std::nullopt},
      {"hub without profile", "GET", "/api/profile", Reply::json(200, R"({"hub":{}})"),
       [this] { return outcome_of(get_profile(sign_in.context())); }, "null", std::nullopt},
      {"empty profile", "GET", "/api/profile", Reply::json(200, R"({"hub":{"profile":{}}})"),
       [this] { return outcome_of(get_profile(sign_in.context())); }, R"({"displayName":"","headline":"","role":""})",
       std::nullopt},
      {"null profile", "GET", "/api/profile", Reply::json(200, R"({"hub":{"profile":null}})"),
       [this] { return outcome_of(get_profile(sign_in.context())); }, std::nullopt,
       AppError::platform("bad profile shape: invalid type: null, expected struct EngineerProfileView")},
      {"a null headline", "GET", "/api/profile", Reply::json(200, R"({"hub":{"profile":{"headline":null}}})"),
       [this] { return outcome_of(get_profile(sign_in.context())); }, std::nullopt,
       AppError::platform("bad profile shape: invalid type: null, expected a string")},
      {"not JSON", "GET", "/api/profile", Reply::text(200, "<html>"),
       [this] { return outcome_of(get_profile(sign_in.context())); }, std::nullopt,
       AppError::platform("bad profile response: expected value at line 1 column 1")},
      {"save: trimmed, and the reply's card is the answer", "PATCH", "/api/profile",
       Reply::json(200, R"({"profile":)" + std::string(kCard) + "}"),
       [this] { return outcome_of(update_profile(sign_in.context(), "\u3000 Ana \t", " ", "\n")); }, std::string(kCard),
       std::nullopt,
       [](const fake::RecordedRequest& r) { EXPECT_EQ(r.body, R"({"displayName":"Ana","headline":"","role":""})"); }},
      {"save: 80 characters", "PATCH", "/api/profile", Reply::json(200, R"({"profile":{}})"),
       [&] { return outcome_of(update_profile(sign_in.context(), " " + eighty + " ", "", "")); },
       R"({"displayName":"","headline":"","role":""})", std::nullopt},
      {"save: 80 wide characters", "PATCH", "/api/profile", Reply::json(200, R"({"profile":{}})"),
       [&] { return outcome_of(update_profile(sign_in.context(), eighty_wide, "", "")); },
       R"({"displayName":"","headline":"","role":""})", std::nullopt},
      {"save: no profile in the reply", "PATCH", "/api/profile", Reply::json(200, R"({"ok":true})"),
       [this] { return outcome_of(update_profile(sign_in.context(), "Ana", "", "")); }, std::nullopt,
       AppError::platform("profile save returned no profile")},
      {"save: 404 goes through the check", "PATCH", "/api/profile", Reply::json(404, R"({"error":"gone"})"),
       [this] { return outcome_of(update_profile(sign_in.context(), "Ana", "", "")); }, std::nullopt,
       AppError::platform("save profile: gone")},
  });
}

TEST_F(Profile, NameChecksSendNothing) {
  // The no-break space U+00A0 counts as blank too, so this name is empty once trimmed.
  EXPECT_EQ(update_profile(sign_in.context(), " \u00a0 ", "h", "r").error(),
            AppError::execution("enter the name employers should see"));
  // One character more than the longest name accepted in the cases above.
  EXPECT_EQ(update_profile(sign_in.context(), std::string(81, 'n'), "", "").error(),
            AppError::execution("keep your display name under 80 characters"));
  EXPECT_EQ(platform_requests(), 0u);
  fake::FakePlatform other;
  fake::FakeSignIn signed_out(other);
  // The name is empty as well, so this also shows that the sign-in is checked before the name.
  EXPECT_EQ(update_profile(signed_out.context(), "", "", "").error(),
            AppError::auth("sign in first, then edit your profile"));
  EXPECT_EQ(get_profile(signed_out.context()).error(), AppError::auth("sign in first, then open your profile"));
}

// The overview is decoded only when its schema is exactly the known one. A schema that is missing,
// empty or not text means the reply is no profile at all, while any other text is named in the
// message with the advice to update.
TEST_F(Profile, OverviewIsReadOnlyInItsOwnFormat) {
  // schema is inserted as raw JSON, so the caller brings the quotes: R"("")" makes an empty string
  // and "1" makes a number.
  auto overview_with = [](std::string schema) {
    return Reply::json(200, R"({"schema":)" + schema + R"(,"technologyNote":"n"})");
  };
  auto run = [this] { return outcome_of(profile_overview(sign_in.context())); };
  const std::string path = "/api/profile/overview";
  // The schema is compared with its case, so a capital V counts as another format. The reply with
  // "technologyNote":5 has the right schema and fails only afterwards, when its members are read.
  // A 404 is an error here, unlike for the profile card.
  run_cases({
      {"empty schema", "GET", path, overview_with(R"("")"), run, std::nullopt,
       AppError::platform("load profile: the response was not a profile")},
      {"numeric schema", "GET", path, overview_with("1"), run, std::nullopt,
       AppError::platform("load profile: the response was not a profile")},
      {"no schema", "GET", path, Reply::json(200, "{}"), run, std::nullopt,
       AppError::platform("load profile: the response was not a profile")},
      {"another version", "GET", path, overview_with(R"("varnex.desktop-profile.v2")"), run, std::nullopt,
       AppError::platform("load profile: this app does not read profile format varnex.desktop-profile.v2; update "
                          "Varnex")},
      {"a capital first letter", "GET", path, overview_with(R"("Varnex.desktop-profile.v1")"), run, std::nullopt,
       AppError::platform("load profile: this app does not read profile format Varnex.desktop-profile.v1; update "
                          "Varnex")},
      {"a member of the wrong kind", "GET", path,
       Reply::json(200, R"({"schema":"varnex.desktop-profile.v1","technologyNote":5})"), run, std::nullopt,
       AppError::platform("load profile: unreadable response: invalid type: integer `5`, expected a string")},
      {"404 is an error here", "GET", path, Reply::text(404, ""), run, std::nullopt,
       AppError::platform("load profile: HTTP 404 Not Found")},
      {"not JSON", "GET", path, Reply::text(200, "x"), run, std::nullopt,
       AppError::platform("load profile: unreadable response: expected value at line 1 column 1")},
  });
  // The accepted format stands outside the table because its check reads members of the typed
  // result and not the JSON text.
  server.on("GET", path).reply(overview_with(R"("varnex.desktop-profile.v1")"));
  auto read = profile_overview(sign_in.context());
  // Fatal, since read is dereferenced below and holds no value on failure.
  ASSERT_TRUE(read) << error_message(read.error());
  EXPECT_EQ(read->schema, kProfileSchema);
  EXPECT_EQ(read->technologyNote, "n");
}

// The summary is built from whatever JSON arrives. A member that is missing or of the wrong kind
// gets a default, so one odd entry does not cost the user the whole page.
TEST_F(Profile, PassportSummaryNeverFails) {
  struct Case {
    std::string name;
    json reply;
    std::string summary;
  };
  // In "whole" the four project entries give four rows: {}, the one with repository 5 and the bare
  // 7 become "unknown" rows and are not dropped. The evidence count is the length of an array, so
  // [1,2,3] gives 3 and an object gives 0. Capabilities and role suggestions do drop what they
  // cannot use, which leaves "a" and "b" and the one title. The headline " h " keeps its blanks.
  // In the last case capabilities is a bare array and not an object holding one, so the list stays
  // empty.
  const std::vector<Case> cases = {
      {"empty object", json::object(),
       R"({"displayName":"","headline":"","githubLogin":null,"projects":[],"capabilities":[],"roleSuggestions":[]})"},
      {"not an object", json::array({1, 2}),
       R"({"displayName":"","headline":"","githubLogin":null,"projects":[],"capabilities":[],"roleSuggestions":[]})"},
      {"whole",
       json::parse(R"({"owner":{"displayName":"Ana","headline":" h ","githubLogin":"ana"},
         "projects":[{},{"repository":5,"evidence":{}},{"repository":"o/r","url":"u","primaryLanguage":"Rust",
           "status":"ready","contributionStatement":"c","evidence":[1,2,3]},7],
         "capabilities":{"capabilities":[{"statement":"a"},{"statement":2},"x",{"statement":"b"}]},
         "roleSuggestions":[{"title":"t"},{"name":"n"}]})"),
       R"({"displayName":"Ana","headline":" h ","githubLogin":"ana","projects":[)"
       R"({"repository":"unknown","url":null,"primaryLanguage":null,"status":"unknown","contributionStatement":null,"evidenceCount":0},)"
       R"({"repository":"unknown","url":null,"primaryLanguage":null,"status":"unknown","contributionStatement":null,"evidenceCount":0},)"
       R"({"repository":"o/r","url":"u","primaryLanguage":"Rust","status":"ready","contributionStatement":"c","evidenceCount":3},)"
       R"({"repository":"unknown","url":null,"primaryLanguage":null,"status":"unknown","contributionStatement":null,"evidenceCount":0}],)"
       R"("capabilities":["a","b"],"roleSuggestions":["t"]})"},
      {"owner and capabilities of other kinds", json::parse(R"({"owner":"Ana","capabilities":[{"statement":"a"}]})"),
       R"({"displayName":"","headline":"","githubLogin":null,"projects":[],"capabilities":[],"roleSuggestions":[]})"},
  };
  for (const auto& c : cases) {
    // The full name is needed because json alone means the nlohmann type in this scope.
    EXPECT_EQ(varnex::json::to_json_text(summarize_passport_export(c.reply)), c.summary) << c.name;
  }
  // Fetching can still fail where summarizing does not: a body that cannot be parsed is an error,
  // while a 404 means there is no Passport yet and answers null.
  run_cases({
      {"404 is no Passport", "GET", "/api/passport/export", Reply::status_only(404),
       [this] { return outcome_of(get_passport(sign_in.context())); }, "null", std::nullopt},
      {"not JSON", "GET", "/api/passport/export", Reply::text(200, ""),
       [this] { return outcome_of(get_passport(sign_in.context())); }, std::nullopt,
       AppError::platform("bad passport response: EOF while parsing a value at line 1 column 0")},
  });
}

}  // namespace
}  // namespace varnex::profile
