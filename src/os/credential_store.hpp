// The desktop's store of secrets, one text per (service, entry).
//
// Implementations run one operation at a time and name entries, never
// values, in their failure texts. Safe to call from any thread; calls may
// block (the keyring may ask the person to unlock it), so workers only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"

namespace varnex::os {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Whether what is written outlives the process.
  virtual bool persists() const = 0;

  // The stored secret; none when the entry does not exist.
  virtual Result<std::optional<std::string>> read(std::string_view service, std::string_view entry) = 0;
  // Creates or replaces the entry.
  virtual Result<void> write(std::string_view service, std::string_view entry, std::string_view secret) = 0;
  // Removes the entry; a missing entry is not an error.
  virtual Result<void> remove(std::string_view service, std::string_view entry) = 0;
};

// The largest secret the client stores.
inline constexpr std::size_t kMaxCredentialSecretBytes = 2560;

// The desktop keyring through the Secret Service (libsecret).
std::unique_ptr<CredentialStore> make_secret_service_store();

}  // namespace varnex::os
