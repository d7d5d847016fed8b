// The account service's address and public key: from VARNEX_SUPABASE_URL
// with VARNEX_SUPABASE_ANON_KEY when both are set, otherwise from the
// platform's desktop configuration. The first pair obtained stays for the
// life of the process (sign-out does not clear it).
//
// load_desktop_config may send a request: workers only. Reading a filled
// cache takes no lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "error/app_error.hpp"

namespace varnex::config {

inline constexpr const char* kSupabaseUrlVariable = "VARNEX_SUPABASE_URL";
inline constexpr const char* kSupabaseAnonKeyVariable = "VARNEX_SUPABASE_ANON_KEY";

struct DesktopConfig {
  std::string supabase_url;       // trimmed, without trailing "/"
  std::string supabase_anon_key;  // trimmed
  bool from_environment = false;

  // Names where the address came from, for messages about it.
  std::string_view url_setting() const;
};

// The once-filled cell. The Core owns the one of the process; tests build
// their own.
class DesktopConfigCache {
 public:
  DesktopConfigCache() = default;
  ~DesktopConfigCache();
  DesktopConfigCache(const DesktopConfigCache&) = delete;
  DesktopConfigCache& operator=(const DesktopConfigCache&) = delete;

  const DesktopConfig* get() const { return value_.load(std::memory_order_acquire); }
  // Keeps the first value offered; returns the kept one.
  const DesktopConfig& fill(DesktopConfig value);

 private:
  std::atomic<const DesktopConfig*> value_{nullptr};
};

// A copy of the cached configuration, filling the cache first when empty.
// Fails with Platform and nothing is cached.
Result<DesktopConfig> load_desktop_config(DesktopConfigCache& cache);

}  // namespace varnex::config
