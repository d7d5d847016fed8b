/*
 * Keeps the secrets in a map keyed by the (service, entry) pair. Each operation holds the one
 * mutex from start to end, and the failure switches are set under it too, so a switch applies to
 * whichever operation takes the lock next.
 */
#include "os/credential_store_memory.hpp"

#include <fmt/format.h>

namespace varnex::os {

Result<std::optional<std::string>> MemoryCredentialStore::read(std::string_view service, std::string_view entry) {
  std::lock_guard lock(mutex_);
  if (fail_reads_) return fail(AppError::io(fmt::format("credential store unavailable for {}", entry)));
  const auto it = entries_.find({std::string(service), std::string(entry)});
  if (it == entries_.end()) return std::optional<std::string>();
  // Hands out a copy, so the result stays valid after the lock is released and the entry is
  // replaced or removed.
  return std::optional<std::string>(it->second);
}

Result<void> MemoryCredentialStore::write(std::string_view service, std::string_view entry, std::string_view secret) {
  std::lock_guard lock(mutex_);
  ++writes_;
  if (fail_writes_) return fail(AppError::io(fmt::format("credential store refused {}", entry)));
  // A secret of exactly 2560 bytes passes; one of 2561 is refused and leaves the entry's earlier
  // value in place.
  if (secret.size() > kMaxCredentialSecretBytes) {
    return fail(AppError::io(fmt::format("the secret for {} is over {} bytes", entry, kMaxCredentialSecretBytes)));
  }
  entries_[{std::string(service), std::string(entry)}] = std::string(secret);
  return {};
}

Result<void> MemoryCredentialStore::remove(std::string_view service, std::string_view entry) {
  std::lock_guard lock(mutex_);
  entries_.erase({std::string(service), std::string(entry)});
  return {};
}

void MemoryCredentialStore::fail_reads(bool on) {
  std::lock_guard lock(mutex_);
  fail_reads_ = on;
}

void MemoryCredentialStore::fail_writes(bool on) {
  std::lock_guard lock(mutex_);
  fail_writes_ = on;
}

int MemoryCredentialStore::write_count() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace varnex::os
