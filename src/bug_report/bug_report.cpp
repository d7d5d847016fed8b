/*
 * Lists the user's bug reports and sends new ones over a single platform path, GET to read and
 * POST to send. Both commands require a sign-in, then share one helper that builds the authorised
 * request, sends it and checks the reply; only after that is the body parsed into records. Each
 * failing step returns its error at once, so later steps can rely on the earlier ones.
 */
#include "bug_report/bug_report.hpp"

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "command/command_row.hpp"
#include "auth/authorized.hpp"
#include "platform/platform_client.hpp"

namespace varnex::bug_report {
namespace {

constexpr std::string_view kPath = "/api/bug-reports";
constexpr std::string_view kListLabel = "load bug reports";
constexpr std::string_view kSendLabel = "send bug report";

// Puts the label in front of the reason, so a failed listing reads "load bug reports: unreadable
// response: " and then the reason.
AppError unreadable(std::string_view label, std::string_view reason) {
  return AppError::platform(fmt::format("{}: unreadable response: {}", label, reason));
}

// Sends an authorised request and checks its reply.
Result<platform::HttpReply> call_platform(auth::AuthContext& auth, std::string_view method, std::string_view label,
                                          std::optional<std::string> json_body) {
  const auto client = platform::new_platform_client();
  auto request = platform::build_authorized_request(auth, client, method, kPath);
  if (!request) return fail(request.error());
  // Only a POST brings a body here; the listing passes std::nullopt and its request goes out
  // without one.
  if (json_body) request->json_body(std::move(*json_body));
  auto reply = platform::send_request(client.client, *request);
  if (!reply) return fail(reply.error());
  return platform::check_platform_reply(auth, std::move(*reply), label);
}

}  // namespace

std::string screen_slug(std::string_view screen) {
  // The whole name passes or none of it does; nothing is repaired. "bug-list" is kept, while "Bug
  // list" fails on the capital and the space and becomes "app". The size counts bytes, and the
  // ranges are ASCII, so accented letters fail too.
  const bool slug = !screen.empty() && screen.size() <= 40 && std::all_of(screen.begin(), screen.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  return slug ? std::string(screen) : std::string("app");
}

namespace {

// The body of a bug report as the platform takes it; a screenshot only when
// the draft has one.
struct BugReportBody {
  std::string appVersion;
  std::string description;
  std::string expected;
  std::string pagePath;
  std::optional<std::string> screenshotBase64;
  std::string severity;
  std::string steps;
  std::string surface;
};
// The fields stand in alphabetical order, the key order the header promises for the sent text; a
// new field belongs in its alphabetical place.
constexpr auto json_declaration(json::tag<BugReportBody>) {
  using R = BugReportBody;
  return json::record<R>("BugReportBody", json::field<&R::appVersion>("appVersion", json::required),
                         json::field<&R::description>("description", json::required),
                         json::field<&R::expected>("expected", json::required),
                         json::field<&R::pagePath>("pagePath", json::required),
                         json::field<&R::screenshotBase64>("screenshotBase64", json::optional | json::omit_absent),
                         json::field<&R::severity>("severity", json::required),
                         json::field<&R::steps>("steps", json::required),
                         json::field<&R::surface>("surface", json::required));
}

}  // namespace

std::string build_bug_report_body(const BugReportDraft& draft, std::string_view app_version) {
  // Designated initialisers must follow the struct's declaration order, so reordering its fields
  // means reordering these. A draft from screen "settings" gets the page path "/desktop/settings",
  // and one with an empty screen gets "/desktop/app".
  BugReportBody body{.appVersion = std::string(app_version),
                     .description = draft.description,
                     .expected = draft.expected,
                     .pagePath = "/desktop/" + screen_slug(draft.screen),
                     .screenshotBase64 = std::nullopt,
                     .severity = draft.severity,
                     .steps = draft.steps,
                     .surface = "desktop"};
  // An empty screenshot string counts as none: the member stays nullopt and its key is left out of
  // the JSON.
  if (draft.screenshotBase64 && !draft.screenshotBase64->empty()) body.screenshotBase64 = draft.screenshotBase64;
  return json::to_json_text(body);
}

Result<std::vector<records::MyBugReport>> read_bug_report_list(const nlohmann::json& reply) {
  // Tested before at() below, which throws when the key is missing. A bare array is refused here
  // as well, since the list must sit under "reports".
  if (!reply.is_object() || !reply.contains("reports")) {
    return fail(AppError::platform(fmt::format("{}: the response was not a list", kListLabel)));
  }
  auto reports = json::read_json<std::vector<records::MyBugReport>>(reply.at("reports"));
  if (!reports) return fail(unreadable(kListLabel, reports.error().display()));
  return std::move(*reports);
}

Result<std::vector<records::MyBugReport>> bug_report_list(auth::AuthContext& auth) {
  if (auto signed_in = auth::require_sign_in(auth, "sign in first, then open your bug reports"); !signed_in) {
    return fail(signed_in.error());
  }
  auto reply = call_platform(auth, "GET", kListLabel, std::nullopt);
  if (!reply) return fail(reply.error());
  // A body error brings its own reason, so it is reported before any attempt to parse.
  if (reply->body_error) return fail(unreadable(kListLabel, *reply->body_error));
  auto value = json::read_json_value(reply->body);
  // Text that is not JSON gets the fixed decode message; JSON of the wrong shape gets the reader's
  // own detail from read_bug_report_list.
  if (!value) return fail(unreadable(kListLabel, platform::kDecodeBodyError));
  return read_bug_report_list(*value);
}

Result<records::BugReportReceipt> bug_report_submit(auth::AuthContext& auth, const BugReportDraft& draft) {
  if (auto signed_in = auth::require_sign_in(auth, "sign in first, then report the bug"); !signed_in) {
    return fail(signed_in.error());
  }
  auto reply = call_platform(auth, "POST", kSendLabel, build_bug_report_body(draft, platform::kAppVersion));
  if (!reply) return fail(reply.error());
  if (reply->body_error) return fail(unreadable(kSendLabel, *reply->body_error));
  // Read straight from the text into the record, so broken JSON and a wrong shape both end in the
  // same fixed message.
  auto receipt = json::read_json<records::BugReportReceipt>(reply->body);
  if (!receipt) return fail(unreadable(kSendLabel, platform::kDecodeBodyError));
  return std::move(*receipt);
}

void register_bug_report_commands(CommandTable& table, AppState& state) {
  // Both handlers keep a reference to this AuthContext, so the AppState must outlive every call
  // made through the table.
  auth::AuthContext& auth = state.auth;
  table.add(async_command(
      "bug_report_list", with_args(), [&auth] { return bug_report_list(auth); }, json::WriteResult{}));
  table.add(async_command(
      "bug_report_submit", with_args(args::record<BugReportDraft>("draft", json::read_argument<BugReportDraft>)),
      [&auth](const BugReportDraft& draft) { return bug_report_submit(auth, draft); }, json::WriteResult{}));
}

}  // namespace varnex::bug_report
