#include "util/size_text.hpp"

#include <cstdio>

namespace varnex {

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1048576;
  constexpr std::uint64_t kGiB = 1073741824;
  // printf rounds the exact binary value, an exact half to the even digit.
  char text[64];
  if (bytes < kGiB) {
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / static_cast<double>(kMiB));
  } else {
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / static_cast<double>(kGiB));
  }
  return text;
}

}  // namespace varnex
