// The desktop keyring through the Secret Service API (libsecret). The entry
// is a generic password item with the attributes "service" and "username",
// stored in the default collection.
#include <libsecret/secret.h>

#include <mutex>

#include <fmt/format.h>

#include "os/credential_store.hpp"

namespace varnex::os {
namespace {

// Static because the calls take a pointer to it. With DONT_MATCH_NAME a lookup compares the
// attributes alone, so an item saved under another schema name is found as well.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
  };
  return &kSchema;
}

// Owns the GError a libsecret call may fill in, and frees it on every way out of the calling
// method. The fallback text covers a call that fails without setting an error.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error != nullptr) g_error_free(error);
  }
  std::string text() const { return error != nullptr && error->message != nullptr ? error->message : "unknown error"; }
};

class SecretServiceStore final : public CredentialStore {
 public:
  bool persists() const override { return true; }

  Result<std::optional<std::string>> read(std::string_view service, std::string_view entry) override {
    std::lock_guard lock(mutex_);
    // The C calls need NUL-terminated strings, which a string_view does not promise.
    const std::string svc(service), name(entry);
    ErrorHolder err;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &err.error, "service", svc.c_str(), "username",
                                                name.c_str(), nullptr);
    // Checked before the null test: a null secret means "no such entry" only when no error was
    // set.
    if (err.error != nullptr) {
      return fail(AppError::io(fmt::format("could not read {} from the keyring: {}", name, err.text())));
    }
    if (secret == nullptr) return std::optional<std::string>();
    // Copied first, because the buffer belongs to libsecret and has to go back through its own
    // free function.
    std::string value(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(value));
  }

  Result<void> write(std::string_view service, std::string_view entry, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    const std::string svc(service), name(entry), value(secret);
    // Counted in bytes, not characters, and checked before the keyring is contacted.
    if (value.size() > kMaxCredentialSecretBytes) {
      return fail(AppError::io(fmt::format("the secret for {} is over {} bytes", name, kMaxCredentialSecretBytes)));
    }
    // The secret is passed as a C string, which ends at its first NUL: "ab", NUL, "cd" would be
    // stored as "ab" and still report success.
    if (value.find('\0') != std::string::npos) {
      return fail(AppError::io(fmt::format("the secret for {} is not text", name)));
    }
    // The label is for people browsing the keyring: entry "token" of service "app" shows as
    // "token.app". Lookups go by the attributes, so they do not depend on it.
    const std::string label = name + "." + svc;
    ErrorHolder err;
    // An item with the same attributes is replaced, which makes this both create and update. The
    // attribute list is variadic and must end with nullptr.
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                   nullptr, &err.error, "service", svc.c_str(), "username",
                                                   name.c_str(), nullptr);
    if (!ok || err.error != nullptr) {
      return fail(AppError::io(fmt::format("could not store {} in the keyring: {}", name, err.text())));
    }
    return {};
  }

  Result<void> remove(std::string_view service, std::string_view entry) override {
    std::lock_guard lock(mutex_);
    const std::string svc(service), name(entry);
    ErrorHolder err;
    // The returned flag is also false when nothing matched, so it is ignored and only the error
    // decides; removing a missing entry thus succeeds.
    secret_password_clear_sync(schema(), nullptr, &err.error, "service", svc.c_str(), "username", name.c_str(),
                               nullptr);
    if (err.error != nullptr) {
      return fail(AppError::io(fmt::format("could not delete {} from the keyring: {}", name, err.text())));
    }
    return {};
  }

 private:
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace varnex::os
