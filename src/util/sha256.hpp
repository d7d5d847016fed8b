// SHA-256 digests as 64 lower-case hexadecimal characters.
#pragma once

#include <string>
#include <string_view>

#include "util/digest.hpp"

namespace varnex {

inline std::string sha256_hex(std::string_view bytes) { return digest_hex(DigestAlgorithm::Sha256, bytes); }

// For content that arrives in pieces (files read in blocks, archives).
class Sha256 : public Digest {
 public:
  Sha256() : Digest(DigestAlgorithm::Sha256) {}
};

}  // namespace varnex
