// The update feed: its address, the request and the reading of its answer.
#include <sys/utsname.h>

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "generated/version.hpp"
#include "platform/http_client.hpp"
#include "platform/platform_client.hpp"
#include "updater/updater.hpp"
#include "util/semver.hpp"

namespace varnex::updater {
namespace {

// Key id F18D57D1E0AC4BBE; the secret half is kept off the repository by
// whoever signs releases.
constexpr std::string_view kBuiltinPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjE4RDU3RDFFMEFDNEJCRQpSV1MrUzZ6ZzBWZU44"
    "UzF6VE1NMU5SSW1Ba0JkOXdBWTRZbkRFdDhjcXlEdUtkUExaZWVRNEZ1dgo=";

// On the platform website's own origin; unlike the platform's base URL, no
// environment variable moves it.
constexpr std::string_view kFeedPath =
    "/api/desktop/update/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}";

// The search resumes after the inserted text, so a value that itself contains `from` is not
// expanded again. `from` must not be empty: an empty match is found at every position and the loop
// would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// An absent field and a null one give the same error; another type gets its own. An empty string
// passes.
Result<std::string> required_text(const nlohmann::json& reply, const char* key) {
  const auto it = reply.find(key);
  if (it == reply.end() || it->is_null()) {
    return fail(AppError::platform(fmt::format("the `{}` field was not set on the updater response", key)));
  }
  if (!it->is_string()) {
    return fail(
        AppError::platform(fmt::format("the update feed's answer could not be read: `{}` is not a string", key)));
  }
  return it->get<std::string>();
}

// Missing, null and wrongly typed values all become nullopt, so a malformed note or date does not
// stop an update.
std::optional<std::string> optional_text(const nlohmann::json& reply, const char* key) {
  const auto it = reply.find(key);
  if (it == reply.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

UpdaterConfig builtin_config() {
  return UpdaterConfig{
      .endpoint = std::string(platform::kBuiltInPlatformUrl) + std::string(kFeedPath),
      .public_key = std::string(kBuiltinPublicKey),
      .current_version = std::string(build_info::kVersion),
      .target = "linux",
      .arch = machine_arch(),
      .bundle_type = detect_bundle_type(),
  };
}

std::string detect_bundle_type() {
  // The AppImage runtime sets APPIMAGE to the path of the running image. Unset or empty, the
  // installation counts as a Debian package. SystemInstaller later replaces the file this same
  // variable names.
  const char* appimage = std::getenv("APPIMAGE");
  return appimage != nullptr && *appimage != '\0' ? "appimage" : "deb";
}

std::string machine_arch() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  return u.machine;
}

Result<std::string> feed_url(const UpdaterConfig& config) {
  std::string url = config.endpoint;
  replace_all(url, "{{target}}", config.target);
  replace_all(url, "{{arch}}", config.arch);
  replace_all(url, "{{current_version}}", config.current_version);
  replace_all(url, "{{bundle_type}}", config.bundle_type);
  // Checked after all four substitutions, so any "{{" still present is a placeholder this function
  // does not fill.
  if (url.find("{{") != std::string::npos) {
    return fail(AppError::platform(fmt::format("the update feed address has an unknown placeholder: {}", url)));
  }
  return url;
}

// Positive when `a` is the newer version, zero when equal, negative when older. It is nullopt when
// either text is not strict semver, so callers must test for that before using the number.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto va = parse_semver(a, SemverForm::Strict), vb = parse_semver(b, SemverForm::Strict);
  if (!va || !vb) return std::nullopt;
  return compare_semver(*va, *vb);
}

Result<std::optional<UpdateInfo>> read_feed_reply(long status, std::string_view body,
                                                  std::string_view current_version) {
  // An empty optional is a success that means no update; only 204 or a version that is not newer
  // leads to it. Every other status except 200 is an error.
  if (status == 204) return std::nullopt;
  if (status != 200) return fail(AppError::platform(fmt::format("the update feed answered with status {}", status)));
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return fail(AppError::platform(fmt::format("the update feed's answer could not be read: {}", e.what())));
  }
  if (!reply.is_object()) return fail(AppError::platform("the update feed's answer could not be read: not an object"));
  auto version = required_text(reply, "version");
  if (!version) return fail(version.error());
  const auto newer = compare_versions(*version, current_version);
  if (!newer) return fail(AppError::platform(fmt::format("the update feed named an invalid version: {}", *version)));
  // Decided before the address and signature are required, so an answer naming the running version
  // may omit them. With 1.4.0 running, a feed version of 1.4.0 compares as 0 and 1.3.9 as
  // negative, and both end here.
  if (*newer <= 0) return std::nullopt;
  auto url = required_text(reply, "url");
  if (!url) return fail(url.error());
  // Kept as the base64 text the feed sent; verify_minisign decodes it after the download.
  auto signature = required_text(reply, "signature");
  if (!signature) return fail(signature.error());
  return UpdateInfo{
      .version = std::move(*version),
      .current_version = std::string(current_version),
      .notes = optional_text(reply, "notes"),
      .date = optional_text(reply, "pub_date"),
      .url = std::move(*url),
      .signature = std::move(*signature),
  };
}

Result<std::optional<UpdateInfo>> check(const UpdaterConfig& config) {
  auto url = feed_url(config);
  if (!url) return fail(url.error());
  const platform::HttpClient client(
      {.user_agent = std::string(platform::kUserAgent), .timeout = std::chrono::seconds(60)});
  std::string body;
  bool too_large = false;
  const platform::BodySink sink{.chunk = [&](std::string_view chunk) {
    // Tested before the append, so `body` never grows past the limit. The flag records why the
    // chunk was refused.
    if (body.size() + chunk.size() > kMaxFeedBytes) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  }};
  // Separates a failure before any answer from one in the middle of the body, which are reported
  // with different texts.
  bool body_started = false;
  const platform::BodySink counted{.started = [&](std::optional<std::uint64_t> length) {
                                     body_started = true;
                                     // An announced length over the limit only sets the flag here,
                                     // as this callback returns nothing; the `chunk` callback then
                                     // refuses the first chunk. A missing length is left to the
                                     // running count in `sink`.
                                     if (length && *length > kMaxFeedBytes) too_large = true;
                                   },
                                   .chunk = [&](std::string_view chunk) { return !too_large && sink.chunk(chunk); }};
  auto reply = client.stream({.url = *url}, counted);
  // Comes before the checks of `reply`, because a refused chunk can also surface as a failed
  // stream and would then be reported as a read error.
  if (too_large) {
    return fail(AppError::platform("could not check for updates: the update feed's answer is larger than 1 MiB"));
  }
  if (!reply && body_started) {
    return fail(AppError::platform(
        fmt::format("could not check for updates: error reading response body: {}", reply.error().detail)));
  }
  if (!reply) return fail(AppError::platform(fmt::format("could not check for updates: {}", reply.error().description)));
  // The HTTP status is first judged here, so 204 and error statuses both pass through the stream
  // above.
  return read_feed_reply(reply->status, body, config.current_version);
}

}  // namespace varnex::updater
