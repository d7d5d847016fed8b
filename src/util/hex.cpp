/*
 * Turns each byte into two digits, high half first: 0xAF gives "af".
 */
#include "util/hex.hpp"

namespace varnex {

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Unsigned, or bytes from 0x80 up could give a negative index.
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 0x0F];
  }
  return out;
}

}  // namespace varnex
