// Repositories of GitHub on the Passport: a preview of "owner/name" and the
// import of exactly the revision it names, and the removal of a repository.
#include <fmt/format.h>

#include "auth/auth.hpp"
#include "auth/authorized.hpp"
#include "passport/github_repo.hpp"
#include "passport/passport.hpp"
#include "passport/passport_request.hpp"
#include "records/json/json.hpp"
#include "util/unicode.hpp"

namespace varnex::passport {

namespace {

constexpr std::string_view kPlatformUnreachable = "could not reach platform";

// A refusal is a successful Result holding the RepositoryRefusal's JSON, so callers of add_project
// must look at the value to tell it from a started import.
nlohmann::json refusal(std::string text) { return json::to_json_value(RepositoryRefusal{std::move(text)}); }

// Prefers the platform's own "error" text. An unreadable body, a body that is not an object, or an
// "error" that is not a string all lead to the fallback. text_member returns a copy, so the
// temporary JSON may go before the text is used.
nlohmann::json refusal_from(const platform::HttpReply& reply, std::string_view fallback) {
  auto text = text_member(body_json_or_null(reply), "error");
  return refusal(text ? std::move(*text) : std::string(fallback));
}

// Takes the reply by value and moves it into the platform check, so a caller must have read the
// status and any refusal text beforehand. `label` goes to that check, while `what` appears only in
// the error for a body that cannot be read as JSON.
Result<nlohmann::json> checked_json(auth::AuthContext& auth, platform::HttpReply reply, std::string_view label,
                                    std::string_view what) {
  auto checked = platform::check_platform_reply(auth, std::move(reply), label);
  if (!checked) return fail(std::move(checked.error()));
  auto value = read_body_json(*checked);
  if (!value) return fail(AppError::platform(fmt::format("bad {} response: {}", what, value.error())));
  return std::move(*value);
}

}  // namespace

// Works in two requests: the preview resolves the name to a commit and a revision, and the import
// then posts those two values back. Bad input and failed requests are errors; what the platform
// declines comes back as a refusal value.
Result<nlohmann::json> add_project(auth::AuthContext& auth, std::string_view repository, std::string_view contribution,
                                   const std::optional<std::string>& github_login) {
  if (auto signed_in = auth::require_sign_in(auth, "sign in first, then add a project"); !signed_in) {
    return fail(std::move(signed_in.error()));
  }
  // Trimmed here because the name check does not trim: " owner/name " passes, while "owner / name"
  // is still refused for its inner spaces.
  const std::string repo(trim_unicode_white_space(repository));
  if (repo.empty()) return fail(AppError::execution("enter a repository as owner/name"));
  if (!is_valid_github_repo(repo)) return fail(AppError::execution("choose a repository as owner/name"));
  const std::string statement(trim_unicode_white_space(contribution));

  auto preview_reply = send_authorized(auth, "POST", "/api/passport/github",
                                       nlohmann::json{{"input", repo}, {"preview", true}}, kPlatformUnreachable);
  if (!preview_reply) return fail(std::move(preview_reply.error()));
  const long preview_status = preview_reply->status;
  // These statuses become refusals and have to be handled before checked_json consumes the reply.
  // Any other status, 401 included, goes on to the platform check.
  if (preview_status == 404 || preview_status == 422 || preview_status == 503) {
    return refusal_from(*preview_reply, "GitHub could not read that repository.");
  }
  auto answer = checked_json(auth, std::move(*preview_reply), "preview repository", "preview");
  if (!answer) return fail(std::move(answer.error()));
  const auto* found = member(*answer, "preview");
  // A missing "preview" becomes null, on which text_member finds nothing, so it ends in the same
  // refusal as a preview without its commit or revision.
  const nlohmann::json preview = found ? *found : nlohmann::json(nullptr);
  const auto commit = text_member(preview, "commitSha");
  const auto revision = text_member(preview, "revisionRef");
  if (!commit || !revision) {
    return refusal("Enter a single repository as owner/name, not a GitHub profile.");
  }

  // The commit and revision come from the preview, not from the caller, which ties the import to
  // what was previewed. An absent login is sent as an explicit null, and an empty contribution as
  // an empty string.
  const nlohmann::json import_body = {{"commitSha", *commit},
                                      {"contribution", statement},
                                      {"githubLogin", github_login ? nlohmann::json(*github_login) : nullptr},
                                      {"repository", repo},
                                      {"revisionRef", *revision}};
  auto import_reply = send_authorized(auth, "POST", "/api/passport/imports", import_body, kPlatformUnreachable);
  if (!import_reply) return fail(std::move(import_reply.error()));
  // The range differs from the preview's: 409 is a refusal here, but 503 is not and goes to
  // checked_json. 401 is left out so that the platform check sees it.
  if (import_reply->status >= 400 && import_reply->status <= 499 && import_reply->status != 401) {
    return refusal_from(*import_reply, "The import could not be started.");
  }
  auto started = checked_json(auth, std::move(*import_reply), "start import", "import");
  if (!started) return fail(std::move(started.error()));
  // Indexing by key throws on an array or a plain value, so a reply that is not an object is
  // handed on unchanged. A "preview" already in the reply is replaced.
  if (started->is_object()) (*started)["preview"] = preview;
  return std::move(*started);
}

// Unlike add_project, this has no refusal value: once the request is sent, a reply of any status
// goes through checked_json.
Result<nlohmann::json> remove_project(auth::AuthContext& auth, std::string_view repo) {
  if (auto signed_in = auth::require_sign_in(auth, "sign in first, then edit your profile"); !signed_in) {
    return fail(std::move(signed_in.error()));
  }
  const std::string name(trim_unicode_white_space(repo));
  if (!is_valid_github_repo(name)) return fail(AppError::execution("unknown project"));
  // The repository rule admits only characters that need no encoding.
  auto reply = send_authorized(auth, "DELETE", "/api/passport/projects?repo=" + name, std::nullopt, kPlatformUnreachable);
  if (!reply) return fail(std::move(reply.error()));
  return checked_json(auth, std::move(*reply), "remove project", "remove-project");
}

}  // namespace varnex::passport
