// Version texts ("0.2.1", "v1.0.0-rc.2+build.5"): the one parser and the
// one order, used by the platform's version check and the update feed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnex {

struct Semver {
  std::array<std::uint64_t, 3> core{};  // major, minor, patch
  std::vector<std::string> pre;         // pre-release identifiers, empty for a release
};

enum class SemverForm : std::uint8_t {
  // Semantic-version rules: no white space, no leading zeros, at most 18
  // digits a number, non-empty pre-release identifiers.
  Strict,
  // As the platform writes its versions: white space around, leading zeros
  // and any pre-release or build text (dropped) are accepted.
  Loose,
};

// An optional leading "v" is accepted by both forms; build metadata ("+…")
// is never kept.
std::optional<Semver> parse_semver(std::string_view text, SemverForm form);

// Negative, zero or positive as a is older, equal or newer; a release
// outranks its pre-releases; build metadata does not count.
int compare_semver(const Semver& a, const Semver& b);

}  // namespace varnex
