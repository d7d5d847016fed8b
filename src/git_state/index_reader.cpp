#include <fmt/format.h>

#include "git_state/detail/index.hpp"
#include "util/hex.hpp"
#include "util/unicode.hpp"

namespace varnex::git_state::detail {

namespace {

std::uint32_t be32(std::string_view bytes, std::uint64_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

std::uint16_t be16(std::string_view bytes, std::uint64_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

constexpr std::uint16_t kAssumeValid = 0x8000;
constexpr std::uint16_t kExtended = 0x4000;
constexpr std::uint16_t kSkipWorktree = 0x4000;

}  // namespace

std::expected<std::vector<IndexEntry>, std::string> read_git_index(std::string_view bytes, ObjectFormat format) {
  using Fail = std::unexpected<std::string>;
  const std::uint64_t h = object_id_bytes(format);
  const std::uint64_t length = bytes.size();
  if (length < h + 12) return Fail("index too short");
  if (bytes.substr(0, 4) != "DIRC") return Fail("not a git index");
  const std::uint32_t version = be32(bytes, 4);
  if (version < 2 || version > 4) return Fail(fmt::format("index version {} is not supported", version));
  const std::uint32_t count = be32(bytes, 8);
  if (count > kIndexMaxEntries) return Fail("index has too many entries");

  // Everything but the trailing checksum, which is not verified.
  const std::uint64_t end = length - h;
  std::vector<IndexEntry> entries;
  entries.reserve(count);
  std::string previous_path;  // the raw bytes, which version 4 prefixes refer to
  std::uint64_t at = 12;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t path_at = 40 + h + 2;
    if (at > end || end - at < path_at) return Fail("index entry truncated");
    const std::uint16_t flags = be16(bytes, at + 40 + h);
    IndexEntry entry;
    entry.mtime_seconds = be32(bytes, at + 8);
    entry.mtime_nanoseconds = be32(bytes, at + 12);
    entry.mode = be32(bytes, at + 24);
    entry.size = be32(bytes, at + 36);
    entry.object_id = to_hex(bytes.substr(at + 40, h));
    entry.assume_valid = (flags & kAssumeValid) != 0;
    entry.stage = static_cast<std::uint8_t>((flags >> 12) & 3);
    if ((flags & kExtended) != 0) {
      if (version == 2) return Fail("extended flag in a version 2 index");
      if (end - at < path_at + 2) return Fail("index entry truncated");
      entry.skip_worktree = (be16(bytes, at + path_at) & kSkipWorktree) != 0;
      path_at += 2;
    }

    std::string raw_path;
    if (version == 4) {
      std::uint64_t p = at + path_at;
      if (p >= end) return Fail("index entry truncated");
      auto byte = static_cast<unsigned char>(bytes[p++]);
      std::uint64_t strip = byte & 0x7F;
      bool overflow = false;
      while ((byte & 0x80) != 0) {
        if (p >= end) return Fail("index entry truncated");
        byte = static_cast<unsigned char>(bytes[p++]);
        // Past 2^56 the value can only be invalid; keep reading its bytes.
        if (strip >= (std::uint64_t{1} << 56)) overflow = true;
        else strip = ((strip + 1) << 7) + (byte & 0x7F);
      }
      if (overflow || strip > previous_path.size()) return Fail("index path prefix is invalid");
      const std::size_t nul = bytes.substr(0, end).find('\0', p);
      if (nul == std::string_view::npos) return Fail("index path not terminated");
      raw_path.assign(previous_path, 0, previous_path.size() - strip);
      raw_path.append(bytes.substr(p, nul - p));
      at = nul + 1;
    } else {
      const std::uint64_t p = at + path_at;
      const std::size_t nul = bytes.substr(0, end).find('\0', p);
      if (nul == std::string_view::npos) return Fail("index path not terminated");
      const std::uint64_t path_length = nul - p;
      raw_path.assign(bytes.substr(p, path_length));
      at += (path_at + path_length + 8) & ~std::uint64_t{7};
    }
    entry.path = utf8_lossy(raw_path);
    previous_path = std::move(raw_path);
    entries.push_back(std::move(entry));
  }

  while (at <= end && end - at >= 8) {
    const std::string_view signature = bytes.substr(at, 4);
    if (signature == "sdir") return Fail("sparse index is not supported");
    if (signature == "link") return Fail("split index is not supported");
    at += 8 + std::uint64_t{be32(bytes, at + 4)};
  }
  return entries;
}

}  // namespace varnex::git_state::detail
