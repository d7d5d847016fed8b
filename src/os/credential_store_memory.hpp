// A credential store that lives in memory only: for tests, and for runs that
// must not touch the person's keyring.
#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "os/credential_store.hpp"

namespace varnex::os {

class MemoryCredentialStore final : public CredentialStore {
 public:
  bool persists() const override { return false; }
  Result<std::optional<std::string>> read(std::string_view service, std::string_view entry) override;
  Result<void> write(std::string_view service, std::string_view entry, std::string_view secret) override;
  Result<void> remove(std::string_view service, std::string_view entry) override;

  // Test controls: make every later operation of that kind fail.
  void fail_reads(bool on);
  void fail_writes(bool on);
  // The number of writes made, failed ones included.
  int write_count() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  bool fail_reads_ = false;
  bool fail_writes_ = false;
  int writes_ = 0;
};

}  // namespace varnex::os
