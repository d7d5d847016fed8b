// The capability report requests.
#include "passport_fixture.hpp"
#include "reports/reports.hpp"

namespace varnex::reports {
namespace {

using fake::Reply;
using nlohmann::json;
using passport_testing::kId;
using passport_testing::kIdUpper;
using passport_testing::kOtherId;
using passport_testing::outcome_of;

// Adds nothing to PassportWorld; the class only gives these tests a name of their own. The
// signed-in context, run_cases and the request count they use are inherited.
class ReportRequests : public passport_testing::PassportWorld {};

// Even positions are user turns and odd ones assistant turns, with the position in the text. For n
// = 10 the list runs from user "t0" to assistant "t9", so a request body shows exactly which turns
// were kept.
std::vector<AskTurn> alternating(int n) {
  std::vector<AskTurn> turns;
  for (int i = 0; i < n; ++i) turns.push_back({i % 2 == 0 ? "user" : "assistant", "t" + std::to_string(i)});
  return turns;
}

TEST_F(ReportRequests, AnswersAndTexts) {
  const std::string id(kId);
  const std::string other(kOtherId);
  const std::string report_path = "/api/passport/projects/" + id + "/report";
  // The longest question allowed, 600 characters. Each one takes three bytes in UTF-8, so a limit
  // counted in bytes would see 1800 and refuse it.
  const std::string chinese = [] {
    std::string s;
    for (int i = 0; i < 600; ++i) s += "问";
    return s;
  }();
  // Each row holds a name, the method and path expected, the fake reply, the call, then the result
  // as JSON text or the error, and optionally a check of the recorded request. Results are
  // compared as text with sorted keys, hence {"b":1,"a":2} becoming {"a":2,"b":1}. A reply without
  // "report" is a success that reads "null". In "{} x" the first byte too many is the fourth,
  // which gives column 4.
  run_cases({
      {"report: upper-case id sent lower-cased", "GET", report_path, Reply::json(200, R"({"report":{"b":1,"a":2}})"),
       [this] { return outcome_of(report_project(sign_in.context(), kIdUpper)); }, R"({"a":2,"b":1})", std::nullopt},
      {"report: none in the reply", "GET", report_path, Reply::json(200, R"({"other":1})"),
       [&] { return outcome_of(report_project(sign_in.context(), id)); }, "null", std::nullopt},
      {"report: 404 before the reply check", "GET", report_path, Reply::json(404, R"({"error":"x"})"),
       [&] { return outcome_of(report_project(sign_in.context(), id)); }, std::nullopt,
       AppError::not_found("this report in your Passport")},
      {"report: 500", "GET", report_path, Reply::json(500, R"({"error":"down"})"),
       [&] { return outcome_of(report_project(sign_in.context(), id)); }, std::nullopt,
       AppError::platform("load report: down")},
      {"report: not JSON", "GET", report_path, Reply::text(200, "{} x"),
       [&] { return outcome_of(report_project(sign_in.context(), id)); }, std::nullopt,
       AppError::platform("bad load report response: trailing characters at line 1 column 4")},
      {"compare", "GET", "/api/passport/projects/" + id + "/compare?with=" + other,
       Reply::json(200, R"({"compare":[1]})"), [&] { return outcome_of(report_compare(sign_in.context(), id, other)); },
       "[1]", std::nullopt},
      {"ask: the last six user and assistant turns", "POST", "/api/passport/projects/" + id + "/ask",
       Reply::json(200, R"({"answer":"a"})"),
       [&] {
         // The two turns added last have roles that do not count, "User" because of its capital.
         // Roles must be filtered before the list is cut to six: cutting first would leave only t6
         // to t9, while filtering first gives t4 to t9.
         auto history = alternating(10);
         history.push_back({"system", "s"});
         history.push_back({"User", "u"});
         return outcome_of(report_ask(sign_in.context(), id, "  " + chinese + "\n", history));
       },
       R"({"answer":"a"})", std::nullopt,
       [&](const fake::RecordedRequest& r) {
         // Compared as raw text, so key order matters too: role before content in a turn, history
         // before question. The question has lost its outer spaces and newline.
         EXPECT_EQ(r.body, R"({"history":[{"role":"user","content":"t4"},{"role":"assistant","content":"t5"},)"
                           R"({"role":"user","content":"t6"},{"role":"assistant","content":"t7"},)"
                           R"({"role":"user","content":"t8"},{"role":"assistant","content":"t9"}],"question":")" +
                               chinese + R"("})");
       }},
      {"add note: every value a text, proposed never left out", "POST", "/api/passport/corrections",
       Reply::json(201, R"({"note":{"id":"n"}})"),
       [&] {
         // The repo and the reason carry outer spaces to show that both are trimmed. The last
         // argument is blank, and must still reach the body as an empty text.
         return outcome_of(
             report_add_note(sign_in.context(), id, " o/r ", "ev_0123456789abcdef", "context", " why ", "  "));
       },
       R"({"note":{"id":"n"}})", std::nullopt,
       [&](const fake::RecordedRequest& r) {
         EXPECT_EQ(r.body, R"({"findingId":"ev_0123456789abcdef","kind":"context","projectId":")" + id +
                               R"(","proposedInterpretation":"","reason":"why","repo":"o/r"})");
       }},
      {"withdraw: 404", "PATCH", "/api/passport/corrections", Reply::status_only(404),
       [this] { return outcome_of(report_withdraw_note(sign_in.context(), kIdUpper)); }, std::nullopt,
       AppError::not_found("this report in your Passport"),
       [&](const fake::RecordedRequest& r) { EXPECT_EQ(r.body, R"({"action":"withdraw","id":")" + id + R"("})"); }},
  });
}

// Each call here must fail on its arguments alone. The request count after the loop proves that
// the refusal did not come from the platform.
TEST_F(ReportRequests, LocalChecksSendNothing) {
  const std::string id(kId);
  // Ids are not trimmed, unlike questions and reasons: one space on either side is enough for a
  // refusal.
  const std::string padded = " " + id + " ";
  struct Case {
    std::string name;
    std::function<passport_testing::Outcome()> run;
    AppError error;
  };
  // Each row breaks one rule and keeps the other arguments acceptable, so the error points to a
  // single check. Lengths sit just outside their limits: 2 and 601 characters for a question, 1001
  // for a reason.
  const std::vector<Case> cases = {
      {"id with spaces", [&] { return outcome_of(report_project(sign_in.context(), padded)); },
       AppError::not_found("that report")},
      {"id without hyphens",
       [this] { return outcome_of(report_project(sign_in.context(), "0b5e1c1e3a554d1a9c2b6f3f7f1e2a1000000")); },
       AppError::not_found("that report")},
      {"compare: a bad other id", [&] { return outcome_of(report_compare(sign_in.context(), id, "{x}")); },
       AppError::not_found("that report")},
      {"two letters after trimming", [&] { return outcome_of(report_ask(sign_in.context(), id, "  ab  ", {})); },
       AppError::execution("ask a question of 3 to 600 characters")},
      {"601 characters", [&] { return outcome_of(report_ask(sign_in.context(), id, std::string(601, 'q'), {})); },
       AppError::execution("ask a question of 3 to 600 characters")},
      {"finding with an upper-case digit",
       [&] {
         // The same digits in lower case are accepted in AnswersAndTexts, so only the letter case
         // differs. Project ids are lower-cased for the caller; finding ids are not.
         return outcome_of(report_add_note(sign_in.context(), id, "", "ev_0123456789ABCDEF", "context", "r", ""));
       },
       AppError::not_found("that finding")},
      {"finding of 15 digits",
       [&] { return outcome_of(report_add_note(sign_in.context(), id, "", "ev_0123456789abcde", "context", "r", "")); },
       AppError::not_found("that finding")},
      {"kind with a capital",
       [&] {
         return outcome_of(report_add_note(sign_in.context(), id, "", "ev_0123456789abcdef", "Context", "r", ""));
       },
       AppError::execution("choose context, inaccurate or a correction")},
      {"kind with a space",
       [&] {
         // The kind is matched exactly as given, without the trimming that the reason gets.
         return outcome_of(report_add_note(sign_in.context(), id, "", "ev_0123456789abcdef", " context", "r", ""));
       },
       AppError::execution("choose context, inaccurate or a correction")},
      {"reason of spaces",
       [&] {
         // Three spaces trim to nothing, and an empty reason gets the same error as one that is
         // too long.
         return outcome_of(report_add_note(sign_in.context(), id, "", "ev_0123456789abcdef", "inaccurate", "   ", ""));
       },
       AppError::execution("write a note of up to 1000 characters")},
      {"reason of 1001",
       [&] {
         return outcome_of(report_add_note(sign_in.context(), id, "", "ev_0123456789abcdef", "correction",
                                           std::string(1001, 'r'), ""));
       },
       AppError::execution("write a note of up to 1000 characters")},
  };
  for (const auto& c : cases) {
    auto got = c.run();
    // Stops the test before the next line dereferences an error that is not there.
    ASSERT_TRUE(got.error) << c.name;
    EXPECT_EQ(*got.error, c.error) << c.name << ": " << error_message(*got.error);
  }
  EXPECT_EQ(platform_requests(), 0u);

  fake::FakePlatform other;
  fake::FakeSignIn signed_out(other);
  // "nope" is no valid id either, yet the sign-in error is the one returned: the session is
  // checked before the id.
  EXPECT_EQ(report_project(signed_out.context(), "nope").error(),
            AppError::auth("sign in first, then open your report"));
}

TEST(AskHistory, KeepsSixOfTheRightRolesOldestFirst) {
  // Seven turns have a usable role, one more than is kept, so "1" falls out as the oldest. The
  // "tool", "system" and "User" turns are mixed in to show that they do not use up any of the six
  // places.
  std::vector<AskTurn> history = {{"user", "1"}, {"assistant", "2"}, {"user", "3"}, {"tool", "x"},
                                  {"assistant", "4"}, {"user", "5"}, {"assistant", "6"}, {"user", "7"},
                                  {"system", "y"}, {"User", "z"}};
  std::vector<std::string> kept;
  for (const auto& t : recent_ask_turns(history)) kept.push_back(t.content);
  EXPECT_EQ(kept, (std::vector<std::string>{"2", "3", "4", "5", "6", "7"}));
  EXPECT_TRUE(recent_ask_turns({{"system", "s"}}).empty());
}

}  // namespace
}  // namespace varnex::reports
