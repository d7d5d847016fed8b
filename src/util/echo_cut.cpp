/*
 * Shortens long text at a character boundary and appends the full byte count.
 */
#include "util/echo_cut.hpp"

#include <fmt/format.h>

namespace varnex {

std::string echo_cut(std::string_view text) {
  if (text.size() <= kEchoLimit) return std::string(text);
  // A three-byte character starting at byte 199 moves the cut back from 200 to 199.
  std::size_t cut = kEchoLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{}… ({} bytes in all)", text.substr(0, cut), text.size());
}

}  // namespace varnex
