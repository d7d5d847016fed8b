/*
 * Asks the platform which client versions it accepts and turns the reply into one of three
 * verdicts. client_version_status answers from the cache while its entry is fresh; otherwise
 * ask_platform sends the request, judge compares the declared versions with this build's own, and
 * the verdict is stored before it is returned. The cache's mutex is not held during the request,
 * so callers that miss together may each send one.
 */
#include "version/version_check.hpp"

#include "command/command_row.hpp"
#include "platform/http_client.hpp"
#include "platform/platform_client.hpp"
#include "records/json/json.hpp"
#include "records/platform/desktop_records.hpp"
#include "util/semver.hpp"

namespace varnex::version {
namespace {

void optional_text(json::JsonWriter& w, std::string_view key, const std::optional<std::string>& text) {
  w.key(key);
  text ? w.string(*text) : w.null();
}

ClientVersionStatus judge(const records::VersionDeclaration& declared) {
  if (!declared.minSupportedVersion) return Unknown{};
  const auto minimum = parse_version(*declared.minSupportedVersion);
  if (!minimum) return Unknown{};
  const auto own = parse_version(platform::kAppVersion);
  // An empty optional orders below a full one, so an own version that does not parse is blocked
  // here, and past this point own holds a value, which the *own below relies on. Triples compare
  // number by number: 0.9.5 is below 0.10.0.
  if (own < minimum) {
    return Blocked{.current = std::string(platform::kAppVersion),
                   .minimum = *declared.minSupportedVersion,
                   .download_url = declared.downloadUrl};
  }
  bool newer = false;
  if (declared.latestVersion) {
    const auto latest = parse_version(*declared.latestVersion);
    // A latest version that does not parse leaves this false, though its text is still passed on
    // below.
    newer = latest && *latest > *own;
  }
  return Current{.update_available = newer, .latest = declared.latestVersion, .download_url = declared.downloadUrl};
}

ClientVersionStatus ask_platform() {
  const platform::HttpClient client;
  platform::HttpRequest request{.method = "GET",
                                .url = platform::platform_base_url() + "/api/desktop/version",
                                .timeout = std::chrono::seconds(10)};
  auto reply = client.send(request);
  // Any status but 404 is judged by its body: an error page does not read.
  if (!reply || reply->status == 404 || reply->body_error) return Unknown{};
  auto declared = json::read_json<records::VersionDeclaration>(reply->body);
  if (!declared) return Unknown{};
  return judge(*declared);
}

}  // namespace

std::string write_client_version_status(const ClientVersionStatus& status) {
  json::JsonWriter w;
  w.begin_object();
  w.key("kind");
  if (const auto* c = std::get_if<Current>(&status)) {
    w.string("current");
    w.key("update_available");
    w.boolean(c->update_available);
    optional_text(w, "latest", c->latest);
    optional_text(w, "download_url", c->download_url);
  } else if (const auto* b = std::get_if<Blocked>(&status)) {
    w.string("blocked");
    w.key("current");
    w.string(b->current);
    w.key("minimum");
    w.string(b->minimum);
    optional_text(w, "download_url", b->download_url);
  } else {
    w.string("unknown");
  }
  w.end_object();
  return w.take();
}

std::optional<VersionTriple> parse_version(std::string_view text) {
  const auto parsed = parse_semver(text, SemverForm::Loose);
  if (!parsed) return std::nullopt;
  // Pre-release and build parts are dropped, so 0.2.1-beta.3 meets a minimum of 0.2.1.
  return parsed->core;
}

std::optional<ClientVersionStatus> VersionCheckCache::fresh_entry() {
  const auto now = clock_->steady_now();
  std::lock_guard lock(mutex_);
  // An entry exactly 300 seconds old is already stale.
  if (entry_ && now - entry_->first < kCacheLifetime) return entry_->second;
  return std::nullopt;
}

void VersionCheckCache::store(const ClientVersionStatus& status) {
  const auto now = clock_->steady_now();
  std::lock_guard lock(mutex_);
  entry_.emplace(now, status);
}

ClientVersionStatus client_version_status(VersionCheckCache& cache) {
  if (auto cached = cache.fresh_entry()) return *cached;
  ClientVersionStatus status = ask_platform();
  // Unknown is stored too, so after a failed request no new one is sent until that entry expires.
  cache.store(status);
  return status;
}

void register_version_commands(CommandTable& table, AppState& state) {
  // The handler keeps a reference to the cache, so state must outlive the command.
  table.add(async_command("check_client_version", with_args(),
                          [&cache = state.version_check] { return client_version_status(cache); },
                          write_client_version_status));
}

}  // namespace varnex::version
