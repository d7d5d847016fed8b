// Digests over OpenSSL as lower-case hexadecimal text: SHA-256 (archives,
// files, PKCE) and SHA-1 (git object ids of SHA-1 repositories).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace varnex {

enum class DigestAlgorithm : std::uint8_t { Sha1, Sha256 };

// For content that arrives in pieces (files read in blocks, archives).
class Digest {
 public:
  explicit Digest(DigestAlgorithm algorithm);
  ~Digest();
  // A copy goes on from what was added so far, apart from the original: to
  // go back to that point.
  Digest(const Digest& other);
  Digest& operator=(const Digest& other);

  void update(std::string_view bytes);
  // The digest of everything added; the hasher starts over afterwards.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

std::string digest_hex(DigestAlgorithm algorithm, std::string_view bytes);

inline std::string sha1_hex(std::string_view bytes) { return digest_hex(DigestAlgorithm::Sha1, bytes); }

}  // namespace varnex
