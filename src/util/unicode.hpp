// UTF-8 helpers for limits and checks that count characters: decoding one
// scalar value at a time, the Unicode White_Space trim, counting scalar
// values, and lossy decoding of bytes that may not be UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnex {

// Decodes the scalar value at `pos` and moves `pos` past it. An ill-formed
// sequence gives nullopt and moves `pos` past its maximal subpart (the
// longest prefix of a well-formed sequence, at least one byte), so each
// fault is passed over exactly as a lossy decoder replaces it.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos);

bool is_valid_utf8(std::string_view text);

// The same check over a text that comes in pieces, each of which may end
// inside a character: what a file read a block at a time is checked with.
class Utf8Pieces {
 public:
  // False once the pieces so far hold an ill-formed sequence.
  bool add(std::string_view piece);
  // Whether the pieces together were UTF-8: no fault and no character left
  // unfinished at the end.
  bool finish() const { return ok_ && held_ == 0; }

 private:
  char tail_[4] = {};  // an unfinished character at the end of the last piece
  std::size_t held_ = 0;
  bool ok_ = true;
};

// The Unicode White_Space property: U+0009–U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);

// Removes White_Space characters from both ends. Ill-formed bytes are not
// white space and stop the trim.
std::string_view trim_unicode_white_space(std::string_view text);

// The non-empty pieces between White_Space characters and any of the
// `separators`; ill-formed bytes belong to the pieces.
std::vector<std::string_view> split_unicode_words(std::string_view text, std::u32string_view separators = {});

// Unicode scalar values in the text; each ill-formed subpart counts as one
// (it becomes one U+FFFD when decoded).
std::size_t count_scalar_values(std::string_view text);

// The bytes as UTF-8 with every maximal ill-formed subpart replaced by one
// U+FFFD, the replacement practice of Unicode and the WHATWG encoding
// standard. Well-formed input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace varnex
