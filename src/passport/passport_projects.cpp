// The Passport project requests: four reads handed on as the platform's
// JSON, and two writes whose client-side refusals come back as outcomes.
#include <fmt/format.h>

#include "auth/auth.hpp"
#include "auth/authorized.hpp"
#include "task/standard/attempt_id.hpp"
#include "passport/passport.hpp"
#include "passport/passport_request.hpp"

namespace varnex::passport {

namespace {

constexpr std::string_view kUnreachable = "could not reach Varnex";
constexpr std::string_view kSignInText = "sign in first, then open your projects";

// 401 is kept out so that it reaches check_platform_reply, which is given the auth context,
// instead of being reported as a refused write.
bool is_client_refusal(long status) { return status >= 400 && status <= 499 && status != 401; }

// Callers append the returned id to a path or query without encoding it, so this check must come
// before the request is built. The validator's own error is dropped for a not-found error carrying
// `what`.
Result<std::string> checked_id(std::string_view text, std::string_view what) {
  auto id = validate_attempt_id(text);
  if (!id) return fail(AppError::not_found(std::string(what)));
  return std::move(*id);
}

}  // namespace

// Each stage returns early with its own error: sending, then the platform check, then reading the
// body. Here an unreadable body is a failure, whereas passport_send accepts one.
Result<nlohmann::json> passport_get(auth::AuthContext& auth, std::string_view path, std::string_view label) {
  auto reply = send_authorized(auth, "GET", path, std::nullopt, kUnreachable);
  if (!reply) return fail(std::move(reply.error()));
  auto checked = platform::check_platform_reply(auth, std::move(*reply), label);
  if (!checked) return fail(std::move(checked.error()));
  auto value = read_body_json(*checked);
  if (!value) return fail(AppError::platform(fmt::format("{}: unreadable response: {}", label, value.error())));
  return std::move(*value);
}

// The outcome's `ok` separates an accepted write from a refused one; the Result itself fails only
// when sending or the platform check fails.
Result<PassportWriteOutcome> passport_send(auth::AuthContext& auth, std::string_view method, std::string_view path,
                                           std::string_view label, const nlohmann::json& body) {
  auto reply = send_authorized(auth, method, path, body, kUnreachable);
  if (!reply) return fail(std::move(reply.error()));
  // Must run before the reply is moved into the platform check below. For example, a 409 with
  // "error" and "current" members returns ok = false, status 409 and copies of both values.
  if (is_client_refusal(reply->status)) {
    // Kept in a named variable because the two member pointers point into it. Either one missing,
    // or a body that is not JSON, gives null in the outcome.
    const nlohmann::json value = body_json_or_null(*reply);
    const auto* error = member(value, "error");
    const auto* current = member(value, "current");
    return PassportWriteOutcome{.ok = false,
                                .status = reply->status,
                                .body = std::nullopt,
                                .error = error ? *error : nlohmann::json(nullptr),
                                .current = current ? *current : nlohmann::json(nullptr)};
  }
  auto checked = platform::check_platform_reply(auth, std::move(*reply), label);
  if (!checked) return fail(std::move(checked.error()));
  // An unreadable body becomes null here, so a write the platform has accepted is not reported as
  // failed just because its answer could not be parsed.
  return PassportWriteOutcome{
      .ok = true, .status = checked->status, .body = body_json_or_null(*checked), .error = {}, .current = {}};
}

// The id is checked first, so a malformed one fails as not found without a request.
Result<nlohmann::json> projects_report_versions(auth::AuthContext& auth, std::string_view project_id) {
  auto id = checked_id(project_id, "project");
  if (!id) return fail(std::move(id.error()));
  return passport_get(auth, "/api/passport/capability-reports?projectId=" + *id, "load report versions");
}

Result<nlohmann::json> projects_context(auth::AuthContext& auth, std::string_view project_id) {
  auto id = checked_id(project_id, "project");
  if (!id) return fail(std::move(id.error()));
  return passport_get(auth, "/api/passport/context?projectId=" + *id, "load contribution");
}

// The version the caller last saw travels with the new contribution. If the platform refuses the
// write with a 4xx other than 401, any "current" value it sends is in the outcome for the caller
// to compare.
Result<PassportWriteOutcome> projects_save_contribution(auth::AuthContext& auth, std::string_view project_id,
                                                        std::uint64_t expected_version,
                                                        const nlohmann::json& contribution) {
  auto id = checked_id(project_id, "project");
  if (!id) return fail(std::move(id.error()));
  // Sends the validated id, not the raw argument.
  const nlohmann::json body = {
      {"contribution", contribution}, {"expectedVersion", expected_version}, {"projectId", *id}};
  return passport_send(auth, "PUT", "/api/passport/context", "save contribution", body);
}

Result<PassportWriteOutcome> projects_import_action(auth::AuthContext& auth, std::string_view job_id,
                                                    std::string_view action) {
  auto id = checked_id(job_id, "import");
  if (!id) return fail(std::move(id.error()));
  // An exact, case-sensitive match: "Retry" or an empty action fails here and nothing is sent. The
  // id is checked earlier, so when both are wrong the id's error is the one returned.
  if (action != "retry" && action != "resume" && action != "cancel") {
    return fail(AppError::execution("choose retry, resume or cancel"));
  }
  // The nested braces build an object, such as {"action": "retry"}, not an array.
  return passport_send(auth, "POST", "/api/passport/imports/" + *id, "update import", {{"action", action}});
}

// With no id to check, the sign-in test comes first; if it fails, its error is returned and no GET
// is sent.
Result<nlohmann::json> projects_imports(auth::AuthContext& auth) {
  if (auto signed_in = auth::require_sign_in(auth, kSignInText); !signed_in) return fail(std::move(signed_in.error()));
  return passport_get(auth, "/api/passport/imports", "load imports");
}

// Follows the same order as projects_imports: sign-in first, then the read, whose JSON is returned
// unchanged.
Result<nlohmann::json> projects_server_list(auth::AuthContext& auth) {
  if (auto signed_in = auth::require_sign_in(auth, kSignInText); !signed_in) return fail(std::move(signed_in.error()));
  return passport_get(auth, "/api/passport/projects", "load projects");
}

}  // namespace varnex::passport
