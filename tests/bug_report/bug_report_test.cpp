/*
 * Checks how a bug report is built, sent and listed. The first two tests need no server: they pin
 * the screen name that goes into the page path and the exact JSON text of a report. The others run
 * against the fake platform, where each call must first have a sign-in, then sends its request and
 * turns the reply into typed values or a platform error. Results are compared as JSON text, so the
 * order of the keys is part of what is checked.
 */
#include <gtest/gtest.h>

#include "bug_report/bug_report.hpp"
#include "fake_platform/auth_routes.hpp"

namespace varnex::bug_report {
namespace {

using fake::Reply;

TEST(ScreenSlug, OnlyShortLowerCaseSlugsPass) {
  // Lower-case letters, digits and hyphens pass, up to 40 characters; a 41st makes the whole name
  // fall back to "app" and is not cut off. The accented letter is two bytes in UTF-8, neither of
  // them allowed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"agent-sessions", "agent-sessions"}, {"home2", "home2"},      {"", "app"},
      {"Settings", "app"},                  {"a_b", "app"},          {"caf\xC3\xA9", "app"},
      {std::string(40, 'a'), std::string(40, 'a')},                  {std::string(41, 'a'), "app"},
      {"a b", "app"},                       {"../x", "app"},
  };
  for (const auto& [screen, slug] : cases) EXPECT_EQ(screen_slug(screen), slug) << screen;
}

TEST(BugReportBody, KeysInAlphabeticalOrderAndTheScreenshotOnlyWhenGiven) {
  BugReportDraft draft{.description = "  it broke  ", .steps = "", .expected = "", .severity = "annoying",
                       .screen = "settings", .screenshotBase64 = std::nullopt};
  // The spaces around the description stay as typed, and empty fields are sent rather than left
  // out. The surface and the page path are added by the builder.
  const std::string without =
      R"({"appVersion":"0.2.1","description":"  it broke  ","expected":"","pagePath":"/desktop/settings","severity":"annoying","steps":"","surface":"desktop"})";
  EXPECT_EQ(build_bug_report_body(draft, "0.2.1"), without);
  // An empty screenshot counts as none, so the key is absent and the body is the same as before.
  draft.screenshotBase64 = "";
  EXPECT_EQ(build_bug_report_body(draft, "0.2.1"), without);
  draft.screenshotBase64 = "iVBORw0K";
  // The space and capitals fail the slug rule, so the path ends in /desktop/app and what was
  // passed in does not reach the report.
  draft.screen = "Bad Screen";
  EXPECT_EQ(build_bug_report_body(draft, "0.2.1"),
            R"({"appVersion":"0.2.1","description":"  it broke  ","expected":"","pagePath":"/desktop/app","screenshotBase64":"iVBORw0K","severity":"annoying","steps":"","surface":"desktop"})");
}

// The sign-in starts out empty; tests that need one call sign_in_as first. The draft has no
// screenshot, so its body is the short form.
class BugReports : public ::testing::Test {
 protected:
  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
  BugReportDraft draft{.description = "d", .steps = "s", .expected = "e", .severity = "blocking", .screen = "home",
                       .screenshotBase64 = std::nullopt};
};

TEST_F(BugReports, SubmitSendsTheReportAndReturnsTheReceipt) {
  sign_in.sign_in_as();
  server.on("POST", "/api/bug-reports")
      .reply(Reply::json(201, R"({"id":"b1","reference":"BUG-42","createdAt":"2026-01-01T00:00:00Z","x":1})"));
  auto receipt = bug_report_submit(sign_in.context(), draft);
  ASSERT_TRUE(receipt) << error_message(receipt.error());
  // The unknown key x in the reply is accepted but not passed on.
  EXPECT_EQ(json::to_json_text(*receipt), R"({"id":"b1","reference":"BUG-42","createdAt":"2026-01-01T00:00:00Z"})");

  const auto sent = server.requests_to("POST", "/api/bug-reports").at(0);
  // Ties the request to the builder tested above, so only the version and the draft matter here.
  EXPECT_EQ(sent.body, build_bug_report_body(draft, "0.2.1"));
  EXPECT_EQ(sent.header("content-type"), "application/json");
  // The report carries the sign-in twice, as a bearer token and as a cookie. Only the starts are
  // compared, because the rest depends on the session.
  EXPECT_TRUE(sent.header("authorization")->starts_with("Bearer "));
  EXPECT_TRUE(sent.header("cookie")->starts_with("sb-127-auth-token="));

  // An empty receipt is three empty texts.
  server.on("POST", "/api/bug-reports").reply(Reply::json(200, "{}"));
  EXPECT_EQ(json::to_json_text(bug_report_submit(sign_in.context(), draft).value()),
            R"({"id":"","reference":"","createdAt":""})");
}

TEST_F(BugReports, SubmitFailures) {
  struct Case {
    Reply reply;
    std::string message;
  };
  // An error text in a JSON reply is shown as it is; without one the status is quoted. With a 200,
  // both a body that is not JSON and an id of the wrong type count as unreadable, while a missing
  // id would be fine.
  const std::vector<Case> cases = {
      {Reply::json(400, R"({"error":"description is required"})"), "send bug report: description is required"},
      {Reply::text(404, "<html/>"), "send bug report: HTTP 404 Not Found"},
      {Reply::text(200, "thanks!"), "send bug report: unreadable response: error decoding response body"},
      {Reply::json(200, R"({"id":7})"), "send bug report: unreadable response: error decoding response body"},
  };
  sign_in.sign_in_as();
  for (const auto& c : cases) {
    server.on("POST", "/api/bug-reports").reply(c.reply);
    auto receipt = bug_report_submit(sign_in.context(), draft);
    ASSERT_FALSE(receipt) << c.message;
    EXPECT_EQ(receipt.error(), AppError::platform(c.message));
  }
}

TEST_F(BugReports, SignedOutSendsNothing) {
  // Each operation has its own sentence for a missing sign-in, and the check comes before any
  // request.
  EXPECT_EQ(bug_report_submit(sign_in.context(), draft).error(), AppError::auth("sign in first, then report the bug"));
  EXPECT_EQ(bug_report_list(sign_in.context()).error(), AppError::auth("sign in first, then open your bug reports"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(BugReports, ListReadsTheReportsInOrderWithDefaults) {
  sign_in.sign_in_as();
  // The second report leaves out most keys: texts become empty and hasScreenshot becomes false.
  // Its unknown status is kept, so a new one on the platform does not break the list.
  server.on("GET", "/api/bug-reports")
      .reply(Reply::json(200, R"({"reports":[
        {"id":"1","reference":"BUG-1","surface":"desktop","severity":"cosmetic","status":"new","description":"a","hasScreenshot":true,"createdAt":"t1","extra":"dropped"},
        {"id":"2","status":"somethingNew"}]})"));
  auto reports = bug_report_list(sign_in.context());
  ASSERT_TRUE(reports) << error_message(reports.error());
  EXPECT_EQ(json::to_json_text(*reports),
            R"([{"id":"1","reference":"BUG-1","surface":"desktop","severity":"cosmetic","status":"new","description":"a","hasScreenshot":true,"createdAt":"t1"},)"
            R"({"id":"2","reference":"","surface":"","severity":"","status":"somethingNew","description":"","hasScreenshot":false,"createdAt":""}])");
}

TEST_F(BugReports, ListFailures) {
  struct Case {
    Reply reply;
    std::string message;  // a prefix when it ends with ": "
  };
  // The empty message marks the one case that must succeed, with an empty list. A missing list and
  // a list of the wrong type are told apart: {"items":[]} is "not a list", while "reports":null is
  // unreadable. A missing status is allowed, but a null one is not.
  const std::vector<Case> cases = {
      {Reply::json(200, R"({"reports":[]})"), ""},
      {Reply::json(200, R"([])"), "load bug reports: the response was not a list"},
      {Reply::json(200, R"({"items":[]})"), "load bug reports: the response was not a list"},
      {Reply::json(200, R"({"reports":null})"), "load bug reports: unreadable response: invalid type: null, expected a sequence"},
      {Reply::json(200, R"({"reports":[{"status":null}]})"),
       "load bug reports: unreadable response: invalid type: null, expected a string"},
      {Reply::text(200, "<html>"), "load bug reports: unreadable response: error decoding response body"},
      {Reply::json(401, "{}"), "load bug reports: Varnex did not accept the request; try again"},
  };
  sign_in.sign_in_as();
  for (const auto& c : cases) {
    server.on("GET", "/api/bug-reports").reply(c.reply);
    auto reports = bug_report_list(sign_in.context());
    if (c.message.empty()) {
      ASSERT_TRUE(reports);
      EXPECT_TRUE(reports->empty());
      continue;
    }
    ASSERT_FALSE(reports) << c.message;
    EXPECT_EQ(reports.error(), AppError::platform(c.message));
  }
  // The 401 was not sent again.
  EXPECT_EQ(server.requests_to("GET", "/api/bug-reports").size(), cases.size());
}

}  // namespace
}  // namespace varnex::bug_report
