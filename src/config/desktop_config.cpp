/*
 * Finds the account service settings in the environment or with one blocking request, then
 * publishes them through an atomic pointer. load_desktop_config looks in the cache first and does
 * the slower lookup only on a miss. Callers that miss at the same time may each do the lookup, but
 * fill makes them all return the same kept value. A failed lookup leaves the cache empty, so the
 * next call tries again.
 */
#include "config/desktop_config.hpp"

#include <chrono>

#include <fmt/format.h>

#include "platform/env_text.hpp"
#include "platform/http_client.hpp"
#include "platform/platform_client.hpp"
#include "records/platform/desktop_records.hpp"
#include "util/unicode.hpp"

namespace varnex::config {
namespace {

// Blanks go first, since one at the end would hide the slashes: "host// " becomes "host".
std::string normalise_url(std::string_view url) {
  std::string_view trimmed = trim_unicode_white_space(url);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return std::string(trimmed);
}

Result<DesktopConfig> fetch_from_platform() {
  const std::string url = platform::platform_base_url() + "/api/desktop/config";
  const platform::HttpClient client;
  platform::HttpRequest request{.method = "GET", .url = url, .timeout = std::chrono::seconds(15)};
  auto reply = client.send(request);
  if (!reply) return fail(AppError::platform(fmt::format("could not reach Varnex: {}", reply.error().description)));
  if (!reply->is_success()) {
    return fail(AppError::platform(fmt::format("Varnex did not return the desktop configuration ({})",
                                               platform::status_with_reason(reply->status))));
  }
  if (reply->body_error) {
    return fail(AppError::platform(fmt::format("bad desktop configuration response: {}", *reply->body_error)));
  }
  auto parsed = json::read_json<records::ConfigResponse>(reply->body);
  if (!parsed) {
    return fail(
        AppError::platform(fmt::format("bad desktop configuration response: {}", platform::kDecodeBodyError)));
  }
  return DesktopConfig{
      .supabase_url = normalise_url(parsed->supabaseUrl),
      .supabase_anon_key = std::string(trim_unicode_white_space(parsed->supabaseAnonKey)),
      .from_environment = false,
  };
}

}  // namespace

std::string_view DesktopConfig::url_setting() const {
  return from_environment ? std::string_view(kSupabaseUrlVariable)
                          : std::string_view("the supabaseUrl of the platform's desktop configuration");
}

// The cell owns the published object, so pointers from get and references from fill end with the
// cache.
DesktopConfigCache::~DesktopConfigCache() { delete value_.load(); }

const DesktopConfig& DesktopConfigCache::fill(DesktopConfig value) {
  auto fresh = std::make_unique<DesktopConfig>(std::move(value));
  const DesktopConfig* expected = nullptr;
  // On success the cell takes ownership, hence release(). On failure the exchange puts the
  // winner's pointer into expected, and the losing copy is freed on return.
  if (value_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) return *fresh.release();
  return *expected;  // another caller filled it first
}

Result<DesktopConfig> load_desktop_config(DesktopConfigCache& cache) {
  if (const DesktopConfig* cached = cache.get()) return *cached;
  DesktopConfig loaded;
  auto url = platform::read_env_text(kSupabaseUrlVariable);
  auto key = platform::read_env_text(kSupabaseAnonKeyVariable);
  // Both or neither: one variable alone is ignored, so an address is never paired with a key from
  // the other source.
  if (url && key) {
    loaded = DesktopConfig{.supabase_url = normalise_url(*url), .supabase_anon_key = *key, .from_environment = true};
  } else {
    auto fetched = fetch_from_platform();
    if (!fetched) return fail(fetched.error());
    loaded = std::move(*fetched);
  }
  return cache.fill(std::move(loaded));
}

}  // namespace varnex::config
