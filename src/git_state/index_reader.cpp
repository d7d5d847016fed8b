#include <algorithm>
#include <cstring>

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

using Fail = std::unexpected<std::string>;

struct Header {
  std::uint32_t version = 0;
  std::uint32_t count = 0;
};

std::expected<Header, std::string> read_header(std::string_view bytes, ObjectFormat format) {
  if (bytes.size() < object_id_bytes(format) + 12) return Fail("index too short");
  if (bytes.substr(0, 4) != "DIRC") return Fail("not a git index");
  const std::uint32_t version = be32(bytes, 4);
  if (version < 2 || version > 4) return Fail(fmt::format("index version {} is not supported", version));
  const std::uint32_t count = be32(bytes, 8);
  if (count > kIndexMaxEntries) return Fail("index has too many entries");
  return Header{version, count};
}

// One entry as the walk finds it. `path` is the raw bytes: a view of the
// index (versions 2 and 3, followed by its NUL there) or of the walk's
// rebuilt path (version 4), valid until the next entry.
struct Found {
  std::uint64_t at = 0;  // where the entry begins
  std::string_view path;
  std::uint16_t flags = 0;
  bool skip_worktree = false;
};

// Every declared entry in order, then the extensions, with each check and
// text of the format; `on_entry(found)` for each entry. Nothing is decoded
// beyond what the checks and the walk need: the callback takes the fields it
// keeps.
template <typename OnEntry>
std::expected<void, std::string> walk_index(std::string_view bytes, ObjectFormat format, const Header& header,
                                            OnEntry&& on_entry) {
  const std::uint64_t h = object_id_bytes(format);
  // Everything but the trailing checksum, which is not verified.
  const std::uint64_t end = bytes.size() - h;
  const char* const data = bytes.data();
  std::string previous_path;  // version 4: the raw bytes, which the next prefix refers to
  std::uint64_t at = 12;
  for (std::uint32_t i = 0; i < header.count; ++i) {
    std::uint64_t path_at = 40 + h + 2;
    if (at > end || end - at < path_at) return Fail("index entry truncated");
    Found found;
    found.at = at;
    found.flags = be16(bytes, at + 40 + h);
    if ((found.flags & kExtended) != 0) {
      if (header.version == 2) return Fail("extended flag in a version 2 index");
      if (end - at < path_at + 2) return Fail("index entry truncated");
      found.skip_worktree = (be16(bytes, at + path_at) & kSkipWorktree) != 0;
      path_at += 2;
    }

    if (header.version == 4) {
      std::uint64_t p = at + path_at;
      if (p >= end) return Fail("index entry truncated");
      auto byte = static_cast<unsigned char>(data[p++]);
      std::uint64_t strip = byte & 0x7F;
      bool overflow = false;
      while ((byte & 0x80) != 0) {
        if (p >= end) return Fail("index entry truncated");
        byte = static_cast<unsigned char>(data[p++]);
        // Past 2^56 the value can only be invalid; keep reading its bytes.
        if (strip >= (std::uint64_t{1} << 56)) overflow = true;
        else strip = ((strip + 1) << 7) + (byte & 0x7F);
      }
      if (overflow || strip > previous_path.size()) return Fail("index path prefix is invalid");
      const void* nul = p < end ? std::memchr(data + p, '\0', end - p) : nullptr;
      if (nul == nullptr) return Fail("index path not terminated");
      const auto suffix_end = static_cast<std::uint64_t>(static_cast<const char*>(nul) - data);
      previous_path.resize(previous_path.size() - strip);
      previous_path.append(data + p, suffix_end - p);
      found.path = previous_path;
      at = suffix_end + 1;
    } else {
      const std::uint64_t p = at + path_at;
      const void* nul = p < end ? std::memchr(data + p, '\0', end - p) : nullptr;
      if (nul == nullptr) return Fail("index path not terminated");
      const std::uint64_t path_length = static_cast<std::uint64_t>(static_cast<const char*>(nul) - data) - p;
      found.path = std::string_view(data + p, path_length);
      at += (path_at + path_length + 8) & ~std::uint64_t{7};
    }
    on_entry(found);
  }

  while (at <= end && end - at >= 8) {
    const std::string_view signature = bytes.substr(at, 4);
    if (signature == "sdir") return Fail("sparse index is not supported");
    if (signature == "link") return Fail("split index is not supported");
    at += 8 + std::uint64_t{be32(bytes, at + 4)};
  }
  return {};
}

// Most paths are ASCII: told in one pass the compiler widens, without
// decoding the bytes after the last whole word one by one.
bool is_ascii(std::string_view text) {
  unsigned char seen = 0;
  for (const char c : text) seen |= static_cast<unsigned char>(c);
  return seen < 0x80;
}

// The fields both readers keep, from the entry's fixed part.
template <typename Entry>
void take_fields(std::string_view bytes, const Found& found, Entry& entry) {
  entry.mtime_seconds = be32(bytes, found.at + 8);
  entry.mtime_nanoseconds = be32(bytes, found.at + 12);
  entry.mode = be32(bytes, found.at + 24);
  entry.size = be32(bytes, found.at + 36);
  entry.assume_valid = (found.flags & kAssumeValid) != 0;
  entry.stage = static_cast<std::uint8_t>((found.flags >> 12) & 3);
  entry.skip_worktree = found.skip_worktree;
}

}  // namespace

std::expected<std::vector<IndexEntry>, std::string> read_git_index(std::string_view bytes, ObjectFormat format) {
  const auto header = read_header(bytes, format);
  if (!header) return Fail(header.error());
  const std::uint64_t h = object_id_bytes(format);
  std::vector<IndexEntry> entries;
  entries.reserve(header->count);
  auto walked = walk_index(bytes, format, *header, [&](const Found& found) {
    IndexEntry& entry = entries.emplace_back();
    take_fields(bytes, found, entry);
    entry.object_id = to_hex(bytes.substr(found.at + 40, h));
    entry.path = utf8_lossy(found.path);
  });
  if (!walked) return Fail(std::move(walked.error()));
  return entries;
}

std::expected<ScopedIndex, std::string> read_git_index_under(std::string_view bytes, ObjectFormat format,
                                                             std::string_view prefix) {
  const auto header = read_header(bytes, format);
  if (!header) return Fail(header.error());
  const std::uint64_t h = object_id_bytes(format);
  // The prefix is compared with the path as IndexEntry holds it, invalid
  // UTF-8 replaced. For a prefix without U+FFFD (the prefix is valid UTF-8
  // and ends with "/") that is the same as comparing the raw bytes, and only
  // a kept path is checked; a prefix with U+FFFD takes the long way.
  const bool raw_prefix = prefix.find("\xEF\xBF\xBD") == std::string_view::npos;
  ScopedIndex out;
  out.entries.reserve(std::min<std::size_t>(header->count, kCompareMaxTrackedFiles + 1));
  // Which record a rebuilt path belongs to, and where in the text it is: the
  // text grows while the index is read, so its views are made at the end.
  struct Rebuilt {
    std::size_t record;
    std::size_t offset;
    std::size_t length;
  };
  std::vector<Rebuilt> rebuilt;
  std::string lossy;
  auto walked = walk_index(bytes, format, *header, [&](const Found& found) {
    if (raw_prefix && !found.path.starts_with(prefix)) return;
    const bool valid = is_ascii(found.path) || is_valid_utf8(found.path);
    if (!valid) lossy = utf8_lossy(found.path);
    const std::string_view text = valid ? found.path : std::string_view(lossy);
    if (!raw_prefix && !text.starts_with(prefix)) return;
    IndexRecord& record = out.entries.emplace_back();
    take_fields(bytes, found, record);
    record.object_id = bytes.substr(found.at + 40, h);
    // A path of version 2 or 3 is a view of the index, followed by its NUL.
    if (valid && header->version != 4) {
      record.path = found.path;
      return;
    }
    rebuilt.push_back({out.entries.size() - 1, out.text.size(), text.size()});
    out.text.insert(out.text.end(), text.begin(), text.end());
    out.text.push_back('\0');
  });
  if (!walked) return Fail(std::move(walked.error()));
  for (const Rebuilt& r : rebuilt) out.entries[r.record].path = std::string_view(out.text.data() + r.offset, r.length);
  return out;
}

}  // namespace varnex::git_state::detail
