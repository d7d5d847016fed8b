// Record layouts and byte helpers shared by the ZIP reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/app_error.hpp"

namespace varnex::zip::detail {

inline constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
inline constexpr std::uint32_t kEndSig = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSig = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;

inline constexpr std::uint16_t kExtraZip64 = 0x0001;
inline constexpr std::uint16_t kExtraUnicodePath = 0x7075;

inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagLzmaEndMarker = 0x0002;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;

inline constexpr std::uint32_t kMax16 = 0xFFFF;
inline constexpr std::uint32_t kMax32 = 0xFFFFFFFF;

// A bounds-checked little-endian reader over a part of the buffer. Every
// read past the end sets the failed flag and yields zero, so a parser checks
// once after a group of fields.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }
  std::string_view bytes(std::size_t n) {
    if (failed_ || n > bytes_.size() - pos_) {
      failed_ = true;
      return {};
    }
    std::string_view out = bytes_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  bool failed() const { return failed_; }
  std::size_t remaining() const { return failed_ ? 0 : bytes_.size() - pos_; }
  std::size_t position() const { return pos_; }

 private:
  std::uint64_t take(std::size_t n) {
    std::string_view b = bytes(n);
    std::uint64_t v = 0;
    for (std::size_t i = b.size(); i > 0; --i) v = (v << 8) | static_cast<unsigned char>(b[i - 1]);
    return v;
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & kMax32));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

std::uint32_t crc32_of(std::string_view bytes);
std::uint32_t crc32_update(std::uint32_t crc, const char* data, std::size_t size);

bool is_valid_utf8(std::string_view text);
std::string cp437_to_utf8(std::string_view bytes);

// One method's decompressor over an entry's compressed bytes. decode() fills
// part of out and returns how much; it returns 0 only together with
// finished = true, never as a stall.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual Result<std::size_t> decode(std::span<char> out, bool& finished) = 0;
  // Before the first decode(): the whole data in one call, when it ends
  // within out.size() bytes and decodes cleanly; none, the decoder left as
  // it was, when it is longer or damaged (decode() then says how) or when
  // the method has no such call.
  virtual std::optional<std::size_t> decode_whole(std::span<char> out) {
    (void)out;
    return std::nullopt;
  }
};

bool is_decoded_method(std::uint16_t method);

// A decoder for one of the decoded methods. declared is the entry's declared
// uncompressed size, which bounds the LZMA dictionary; flags are the entry's
// general purpose flags (LZMA's end-marker bit).
Result<std::unique_ptr<Decoder>> make_decoder(std::uint16_t method, std::uint16_t flags, std::string_view compressed,
                                              std::uint64_t declared);

}  // namespace varnex::zip::detail
