// SHA-256 digests as 64 lower-case hexadecimal characters.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace varnex {

std::string sha256_hex(std::string_view bytes);

// For content that arrives in pieces (files read in blocks, archives).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything added; the hasher starts over afterwards.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

}  // namespace varnex
