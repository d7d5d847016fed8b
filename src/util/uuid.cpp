/*
 * Stamps the version and variant bits over 16 random bytes and prints their hex in groups of 8, 4,
 * 4, 4 and 12 digits; when both random sources fail it aborts instead of returning an id.
 */
#include "util/uuid.hpp"

#include <openssl/rand.h>
#include <sys/random.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "util/hex.hpp"

namespace varnex {

std::string random_uuid_v4() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    // OpenSSL's generator failed to seed; ask the kernel directly.
    if (::getrandom(b.data(), b.size(), 0) != static_cast<ssize_t>(b.size())) std::abort();
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  // Only the top two bits change: 0xFF becomes 0xBF.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const std::string hex = to_hex(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
         hex.substr(20);
}

}  // namespace varnex
