#include "util/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace varnex {
namespace {

struct Range {
  unsigned char lo, hi;
};

constexpr Range kContinuation{0x80, 0xBF};

// The allowed range of the second byte for a lead byte, and the sequence's
// length; length 0 for bytes that cannot start a sequence.
struct Lead {
  std::size_t length;
  Range second;
};

Lead lead_of(unsigned char b) {
  if (b < 0x80) return {1, kContinuation};
  if (b >= 0xC2 && b <= 0xDF) return {2, kContinuation};
  if (b == 0xE0) return {3, {0xA0, 0xBF}};
  if (b == 0xED) return {3, {0x80, 0x9F}};  // no surrogates
  if (b >= 0xE1 && b <= 0xEF) return {3, kContinuation};
  if (b == 0xF0) return {4, {0x90, 0xBF}};
  if (b >= 0xF1 && b <= 0xF3) return {4, kContinuation};
  if (b == 0xF4) return {4, {0x80, 0x8F}};  // nothing above U+10FFFF
  return {0, kContinuation};
}

}  // namespace

std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  const Lead lead = lead_of(b0);
  if (lead.length == 0) {
    ++pos;
    return std::nullopt;
  }
  if (lead.length == 1) {
    ++pos;
    return b0;
  }
  char32_t value = b0 & (0xFF >> (lead.length + 1));
  std::size_t i = 1;
  for (; i < lead.length; ++i) {
    const Range r = i == 1 ? lead.second : kContinuation;
    if (pos + i >= text.size()) break;
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (b < r.lo || b > r.hi) break;
    value = (value << 6) | (b & 0x3F);
  }
  pos += i;
  if (i < lead.length) return std::nullopt;
  return value;
}

bool is_valid_utf8(std::string_view text) {
  // Source files are mostly ASCII: skip eight such bytes at a time, so a
  // workspace's whole snapshot is checked in a fraction of its read time.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (std::size_t pos = 0; pos < text.size();) {
    if (pos + sizeof(std::uint64_t) <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, sizeof word);
      if ((word & kHighBits) == 0) {
        pos += sizeof word;
        continue;
      }
    }
    if (!decode_utf8_at(text, pos)) return false;
  }
  return true;
}

namespace {

// The bytes of the sequence a lead byte opens; 1 for a byte that opens none
// (the check then refuses it).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return lead < 0xF8 ? 4 : 1;
}

// Where the last whole character of a piece ends: before a sequence its
// last bytes begin and do not finish.
std::size_t finished_prefix(std::string_view piece) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, piece.size()); ++back) {
    const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    return sequence_length(byte) > back ? piece.size() - back : piece.size();
  }
  return piece.size();
}

}  // namespace

bool Utf8Pieces::add(std::string_view piece) {
  if (!ok_) return false;
  if (held_ > 0) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(tail_[0]));
    while (held_ < length && !piece.empty()) {
      tail_[held_++] = piece.front();
      piece.remove_prefix(1);
    }
    if (held_ < length) return true;
    ok_ = is_valid_utf8(std::string_view(tail_, held_));
    held_ = 0;
    if (!ok_) return false;
  }
  const std::size_t cut = finished_prefix(piece);
  ok_ = is_valid_utf8(piece.substr(0, cut));
  for (const char byte : piece.substr(cut)) tail_[held_++] = byte;
  return ok_;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    const auto c = decode_utf8_at(text, next);
    if (!c || !is_unicode_white_space(*c)) break;
    begin = next;
  }
  // Walk forward and remember where the last non-white character ends, so
  // the end is found without decoding backwards.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const auto c = decode_utf8_at(text, pos);
    if (!c || !is_unicode_white_space(*c)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_scalar_values(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) decode_utf8_at(text, pos);
  return count;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    // A run of ASCII, most of any path, is copied whole.
    std::size_t ascii = pos;
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
    if (ascii > pos) {
      out.append(bytes.substr(pos, ascii - pos));
      pos = ascii;
      continue;
    }
    const std::size_t start = pos;
    if (decode_utf8_at(bytes, pos)) {
      out.append(bytes.substr(start, pos - start));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::vector<std::string_view> split_unicode_words(std::string_view text, std::u32string_view separators) {
  std::vector<std::string_view> words;
  std::size_t word_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const auto c = decode_utf8_at(text, pos);
    if (c && (is_unicode_white_space(*c) || separators.find(*c) != std::u32string_view::npos)) {
      if (at > word_start) words.push_back(text.substr(word_start, at - word_start));
      word_start = pos;
    }
  }
  if (text.size() > word_start) words.push_back(text.substr(word_start));
  return words;
}

}  // namespace varnex
