// The profile commands: each checks the sign-in, sends one authorised
// request and reads what it needs of the reply.
#include "profile/profile.hpp"

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "auth/authorized.hpp"
#include "passport/passport_request.hpp"
#include "records/json/json.hpp"
#include "util/unicode.hpp"

namespace varnex::profile {

namespace {

using passport::member;
using passport::text_member;

constexpr std::string_view kOpenSignIn = "sign in first, then open your profile";

// One authorised request of these commands.
struct Request {
  // The text fields are views, so what they point at has to live until send_checked returns; the
  // commands below pass literals. The body is held by value, and a request that leaves it out
  // sends none.
  std::string_view method;
  std::string_view path;
  std::optional<nlohmann::json> body{};
  std::string_view unreachable;  // the failure when the platform is not reached
  std::string_view label;        // the reply check's context
  std::string_view bad_reply;    // before the reader's text when the body is no JSON
  // A 404 is no failure but nothing yet (a profile or passport not made).
  bool none_when_missing = false;
};

// The request sent and its reply checked and read as JSON; none for a 404
// the request takes as nothing yet.
Result<std::optional<nlohmann::json>> send_checked(auth::AuthContext& auth, const Request& request) {
  auto reply = passport::send_authorized(auth, request.method, request.path, request.body, request.unreachable);
  if (!reply) return fail(std::move(reply.error()));
  // This has to stand ahead of the reply check, so that an expected 404 ends as an empty optional.
  // Without the flag a 404 goes on to the check like other replies.
  if (request.none_when_missing && reply->status == 404) return std::optional<nlohmann::json>();
  auto checked = platform::check_platform_reply(auth, std::move(*reply), request.label);
  if (!checked) return fail(std::move(checked.error()));
  auto value = passport::read_body_json(*checked);
  // The two texts are joined with nothing between them, so bad_reply has to bring its own ": " at
  // the end.
  if (!value) return fail(AppError::platform(fmt::format("{}{}", request.bad_reply, value.error())));
  return std::optional<nlohmann::json>(std::move(*value));
}

// A request that opens a page of the profile: none without a sign-in.
Result<std::optional<nlohmann::json>> open_signed_in(auth::AuthContext& auth, const Request& request) {
  // Checked before anything is sent, so a user who is not signed in gets this message and the
  // request is not made.
  if (auto signed_in = auth::require_sign_in(auth, kOpenSignIn); !signed_in) return fail(std::move(signed_in.error()));
  return send_checked(auth, request);
}

Result<EngineerProfileView> read_card(const nlohmann::json& value) {
  auto card = json::read_json<EngineerProfileView>(value);
  if (!card) return fail(AppError::platform(fmt::format("bad profile shape: {}", card.error().display())));
  return std::move(*card);
}

// Items without a text under the key are left out, so the result can be shorter than the array and
// positions need not match. A null pointer or a value that is no array gives an empty list, which
// lets callers pass the result of member straight in.
std::vector<std::string> texts_of(const nlohmann::json* array, std::string_view key) {
  std::vector<std::string> out;
  if (array == nullptr || !array->is_array()) return out;
  for (const auto& item : *array) {
    if (auto text = text_member(item, key)) out.push_back(std::move(*text));
  }
  return out;
}

// Reads leniently, so one incomplete project does not spoil the whole passport. The plain texts
// keep their defaults when the member is missing, the optional ones become none, and evidence that
// is no array counts as 0.
PassportProject project_of(const nlohmann::json& item) {
  PassportProject project;
  if (auto repository = text_member(item, "repository")) project.repository = std::move(*repository);
  project.url = text_member(item, "url");
  project.primaryLanguage = text_member(item, "primaryLanguage");
  if (auto status = text_member(item, "status")) project.status = std::move(*status);
  project.contributionStatement = text_member(item, "contributionStatement");
  const auto* evidence = member(item, "evidence");
  project.evidenceCount = evidence != nullptr && evidence->is_array() ? evidence->size() : 0;
  return project;
}

}  // namespace

Result<ProfileOverview> check_profile_schema(const nlohmann::json& reply) {
  const auto schema = text_member(reply, "schema");
  if (!schema || schema->empty()) return fail(AppError::platform("load profile: the response was not a profile"));
  // The format is compared before the record is read. A reply in another format thus leads to the
  // advice to update, and not to a message about an unreadable response.
  if (*schema != kProfileSchema) {
    return fail(AppError::platform(
        fmt::format("load profile: this app does not read profile format {}; update Varnex", *schema)));
  }
  auto overview = json::read_json<ProfileOverview>(reply);
  if (!overview) {
    return fail(AppError::platform(fmt::format("load profile: unreadable response: {}", overview.error().display())));
  }
  return std::move(*overview);
}

// Has no failure path: parts that are missing or of another kind leave their fields at the
// defaults, so the caller gets a summary even from a sparse reply.
PassportSummary summarize_passport_export(const nlohmann::json& reply) {
  PassportSummary summary;
  // Stands in for a missing owner so that the reads below need no separate branch. It is static
  // because owner is a reference and must refer to something that outlives this statement.
  static const nlohmann::json no_owner;
  const auto* found_owner = member(reply, "owner");
  const nlohmann::json& owner = found_owner ? *found_owner : no_owner;
  if (auto name = text_member(owner, "displayName")) summary.displayName = std::move(*name);
  if (auto headline = text_member(owner, "headline")) summary.headline = std::move(*headline);
  summary.githubLogin = text_member(owner, "githubLogin");
  if (const auto* projects = member(reply, "projects"); projects != nullptr && projects->is_array()) {
    for (const auto& item : *projects) summary.projects.push_back(project_of(item));
  }
  // The list sits one level deeper than its name suggests, under "capabilities" inside
  // "capabilities", while "roleSuggestions" is an array directly in the reply.
  if (const auto* outer = member(reply, "capabilities")) {
    summary.capabilities = texts_of(member(*outer, "capabilities"), "statement");
  }
  summary.roleSuggestions = texts_of(member(reply, "roleSuggestions"), "title");
  return summary;
}

Result<ProfileOverview> profile_overview(auth::AuthContext& auth) {
  auto value = open_signed_in(auth, {.method = "GET",
                                     .path = "/api/profile/overview",
                                     .unreachable = "could not reach Varnex",
                                     .label = "load profile",
                                     .bad_reply = "load profile: unreadable response: "});
  if (!value) return fail(std::move(value.error()));
  // The first star opens the Result, the second the optional. The optional is filled here because
  // the request does not set none_when_missing, the one case in which send_checked returns it
  // empty.
  return check_profile_schema(**value);
}

Result<std::optional<EngineerProfileView>> get_profile(auth::AuthContext& auth) {
  auto value = open_signed_in(auth, {.method = "GET",
                                     .path = "/api/profile",
                                     .unreachable = "could not reach platform",
                                     .label = "load profile",
                                     .bad_reply = "bad profile response: ",
                                     .none_when_missing = true});
  if (!value) return fail(std::move(value.error()));
  // A 404 leaves the optional empty, so this must come before the value is opened. A reply without
  // "hub" or without "profile" inside it also ends as none, not as an error.
  if (!*value) return std::optional<EngineerProfileView>();
  const auto* hub = member(**value, "hub");
  const auto* card = hub ? member(*hub, "profile") : nullptr;
  if (card == nullptr) return std::optional<EngineerProfileView>();
  auto read = read_card(*card);
  if (!read) return fail(std::move(read.error()));
  return std::optional<EngineerProfileView>(std::move(*read));
}

// Checks the sign-in itself, as its message differs from the one open_signed_in gives, and then
// calls send_checked directly. The name is tested before the request, so a refused name changes
// nothing on the platform.
Result<EngineerProfileView> update_profile(auth::AuthContext& auth, std::string_view display_name,
                                           std::string_view headline, std::string_view role) {
  if (auto signed_in = auth::require_sign_in(auth, "sign in first, then edit your profile"); !signed_in) {
    return fail(std::move(signed_in.error()));
  }
  // Trimmed before both tests, so a name of spaces counts as empty and surrounding spaces do not
  // use up the length. The trimmed text is also what gets sent.
  const std::string name(trim_unicode_white_space(display_name));
  if (name.empty()) return fail(AppError::execution("enter the name employers should see"));
  // Counts Unicode scalar values and not bytes, so a letter that takes two bytes in UTF-8 counts
  // once.
  if (count_scalar_values(name) > kDisplayNameMaxChars) {
    return fail(AppError::execution("keep your display name under 80 characters"));
  }
  // Empty texts are sent as they are: the platform clears those fields.
  const nlohmann::json body = {{"displayName", name},
                               {"headline", std::string(trim_unicode_white_space(headline))},
                               {"role", std::string(trim_unicode_white_space(role))}};
  auto value = send_checked(auth, {.method = "PATCH",
                                   .path = "/api/profile",
                                   .body = body,
                                   .unreachable = "could not reach platform",
                                   .label = "save profile",
                                   .bad_reply = "bad profile response: "});
  if (!value) return fail(std::move(value.error()));
  // The saved card is directly under "profile" here, not inside "hub" as in get_profile. Its
  // absence is a failure, because the caller is promised the card as it was saved.
  const auto* card = member(**value, "profile");
  if (card == nullptr) return fail(AppError::platform("profile save returned no profile"));
  return read_card(*card);
}

Result<std::optional<PassportSummary>> get_passport(auth::AuthContext& auth) {
  auto value = open_signed_in(auth, {.method = "GET",
                                     .path = "/api/passport/export",
                                     .unreachable = "could not reach platform",
                                     .label = "load passport",
                                     .bad_reply = "bad passport response: ",
                                     .none_when_missing = true});
  if (!value) return fail(std::move(value.error()));
  // No passport yet is a normal result and must be told apart from a failure. It is handled before
  // the summary, which needs a JSON value to read.
  if (!*value) return std::optional<PassportSummary>();
  return std::optional<PassportSummary>(summarize_passport_export(**value));
}

}  // namespace varnex::profile
