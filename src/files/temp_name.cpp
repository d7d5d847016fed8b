/*
 * Builds the names of temporary files and recognises them again. Both directions split the
 * target's name with the same helper, so a name built for a target is matched for that target. The
 * digits come from the kernel's random source, with the standard library's device as the fallback.
 */
#include "files/temp_name.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

namespace varnex {
namespace {

constexpr std::size_t kRandomDigits = 32;
constexpr std::string_view kJsonExtension = ".json";

// The part before the random digits and the part after them.
std::pair<std::string_view, std::string_view> temp_name_parts(std::string_view name) {
  // The name must be longer than the extension: a file called just ".json" would have no stem, so
  // it takes the other form, ".json.<hex>.tmp".
  if (name.size() > kJsonExtension.size() && name.ends_with(kJsonExtension)) {
    return {name.substr(0, name.size() - kJsonExtension.size()), ".json.tmp"};
  }
  return {name, ".tmp"};
}

std::string random_digits() {
  std::array<std::uint8_t, kRandomDigits / 2> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    // A signal only repeats the call, and a short count goes on filling from `got`.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A kernel without getrandom still gives the name its writer's own shape;
  // the exclusive create keeps it new.
  if (got < bytes.size()) {
    // All 16 bytes are drawn again, those already received included.
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  out.reserve(kRandomDigits);
  for (const std::uint8_t byte : bytes) {
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
  }
  return out;
}

}  // namespace

std::string new_temp_name(std::string_view name) {
  const auto [stem, tail] = temp_name_parts(name);
  std::string out(stem);
  out += '.';
  out += random_digits();
  out += tail;
  return out;
}

bool is_temp_name_of(std::string_view entry, std::string_view name) {
  const auto [stem, tail] = temp_name_parts(name);
  // The exact length comes first, so the index and the slice below stay in range and stem and tail
  // cannot overlap. For "links.json" it is 5 + 1 + 32 + 9 = 47.
  if (entry.size() != stem.size() + 1 + kRandomDigits + tail.size()) return false;
  if (!entry.starts_with(stem) || !entry.ends_with(tail) || entry[stem.size()] != '.') return false;
  const std::string_view digits = entry.substr(stem.size() + 1, kRandomDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string writer_lock_name(std::string_view name) { return std::string(name) + ".lock"; }

}  // namespace varnex
