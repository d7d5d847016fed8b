// Hand-built index files: the exact bytes of each refusal, and large
// indexes without running git add on every file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnex::index_bytes {

struct RawEntry {
  std::string path;
  std::uint32_t mode = 0100644;
  std::uint32_t size = 0;
  std::uint32_t mtime_seconds = 0;
  std::uint32_t mtime_nanoseconds = 0;
  std::string oid;  // H bytes; zero bytes when empty
  std::uint16_t flags = 0;  // assume-valid and stage bits; the name length is added
  bool extended = false;
  std::uint16_t extended_flags = 0;
};

inline RawEntry raw(std::string path) {
  RawEntry e;
  e.path = std::move(path);
  return e;
}

inline void put32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

inline void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// git's offset varint.
inline std::string varint(std::uint64_t value) {
  unsigned char buf[16];
  std::size_t pos = sizeof buf - 1;
  buf[pos] = value & 127;
  while (value >>= 7) buf[--pos] = static_cast<unsigned char>(128 | (--value & 127));
  return std::string(reinterpret_cast<const char*>(buf + pos), sizeof buf - pos);
}

inline std::string header(std::uint32_t version, std::uint32_t count) {
  std::string out = "DIRC";
  put32(out, version);
  put32(out, count);
  return out;
}

// The fixed part and the flags of one entry, without its path.
inline std::string entry_head(const RawEntry& e, std::size_t h) {
  std::string out;
  put32(out, 0);
  put32(out, 0);
  put32(out, e.mtime_seconds);
  put32(out, e.mtime_nanoseconds);
  put32(out, 0);
  put32(out, 0);
  put32(out, e.mode);
  put32(out, 0);
  put32(out, 0);
  put32(out, e.size);
  std::string oid = e.oid.empty() ? std::string(h, '\0') : e.oid;
  oid.resize(h, '\0');
  out += oid;
  const auto name_length = static_cast<std::uint16_t>(e.path.size() < 0xFFF ? e.path.size() : 0xFFF);
  put16(out, static_cast<std::uint16_t>(e.flags | (e.extended ? 0x4000 : 0) | name_length));
  if (e.extended) put16(out, e.extended_flags);
  return out;
}

// A whole index: header, entries, the extension bytes as given, and a
// checksum of H zero bytes (never verified).
inline std::string build(std::uint32_t version, std::size_t h, const std::vector<RawEntry>& entries,
                         const std::string& extensions = {}, std::optional<std::uint32_t> declared = {}) {
  std::string out = header(version, declared.value_or(static_cast<std::uint32_t>(entries.size())));
  std::string previous;
  for (const RawEntry& e : entries) {
    const std::size_t start = out.size();
    out += entry_head(e, h);
    if (version == 4) {
      std::size_t common = 0;
      while (common < previous.size() && common < e.path.size() && previous[common] == e.path[common]) ++common;
      out += varint(previous.size() - common);
      out += e.path.substr(common);
      out.push_back('\0');
    } else {
      out += e.path;
      const std::size_t used = out.size() - start;
      const std::size_t padded = (used + 8) & ~std::size_t{7};
      out.append(padded - used, '\0');
    }
    previous = e.path;
  }
  out += extensions;
  out.append(h, '\0');
  return out;
}

inline std::string extension(const std::string& signature, const std::string& body) {
  std::string out = signature;
  put32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

}  // namespace varnex::index_bytes
