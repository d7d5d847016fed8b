// The strict pull reader: JSON text straight into a declared value, with no
// tree in between (except the members of a tagged union, which are buffered
// until the tag is known). Every failure carries the line and column at which
// reading stopped.
//
// Positions follow two rules: a failure found on a byte already taken names
// the position after it; a failure found on the next byte, not yet taken,
// names that byte's column. Failures found by the record rules (missing or
// repeated fields, short arrays, wrong types) name the position after the
// value or bracket that revealed them.
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "records/json/detail/internal.hpp"
#include "records/json/repeated_keys.hpp"

namespace varnex::json::detail {
namespace {

using nlohmann::json;

// Bounds the recursion of `read` and `parse_any`. `enter` fails when the count reaches this
// number, so 127 open brackets inside one another pass and the 128th fails. `skip_value` does not
// recurse and is not counted.
constexpr int kDepthLimit = 128;

// Failures of JSON grammar, as opposed to those of the record rules, which bring their own text
// through `custom`. A new enumerator needs its case in `syntax_text`, or it would be reported as
// "expected value".
enum class Syntax : std::uint8_t {
  eof_list,
  eof_object,
  eof_string,
  eof_value,
  expected_colon,
  expected_list_comma_or_end,
  expected_object_comma_or_end,
  expected_ident,
  expected_value,
  invalid_escape,
  invalid_number,
  number_out_of_range,
  invalid_unicode_code_point,
  control_character,
  key_must_be_a_string,
  lone_leading_surrogate,
  trailing_comma,
  trailing_characters,
  unexpected_end_of_hex_escape,
  recursion_limit,
};

std::string_view syntax_text(Syntax s) {
  switch (s) {
    case Syntax::eof_list: return "EOF while parsing a list";
    case Syntax::eof_object: return "EOF while parsing an object";
    case Syntax::eof_string: return "EOF while parsing a string";
    case Syntax::eof_value: return "EOF while parsing a value";
    case Syntax::expected_colon: return "expected `:`";
    case Syntax::expected_list_comma_or_end: return "expected `,` or `]`";
    case Syntax::expected_object_comma_or_end: return "expected `,` or `}`";
    case Syntax::expected_ident: return "expected ident";
    case Syntax::expected_value: return "expected value";
    case Syntax::invalid_escape: return "invalid escape";
    case Syntax::invalid_number: return "invalid number";
    case Syntax::number_out_of_range: return "number out of range";
    case Syntax::invalid_unicode_code_point: return "invalid unicode code point";
    case Syntax::control_character: return "control character (\\u0000-\\u001F) found while parsing a string";
    case Syntax::key_must_be_a_string: return "key must be a string";
    case Syntax::lone_leading_surrogate: return "lone leading surrogate in hex escape";
    case Syntax::trailing_comma: return "trailing comma";
    case Syntax::trailing_characters: return "trailing characters";
    case Syntax::unexpected_end_of_hex_escape: return "unexpected end of hex escape";
    case Syntax::recursion_limit: return "recursion limit exceeded";
  }
  return "expected value";
}

// What the reader throws on failure. It carries a byte offset, and `position_of` turns that into
// line and column once the exception is caught, so a successful read does no line counting.
struct Positioned {
  std::string message;
  std::size_t index;
};

// A parsed number, where `kind` says which one of `u`, `i` and `f` holds it. `parse_number` gives
// u64 for integers without a sign, i64 for negative ones other than zero, and f64 for the rest:
// fractions, exponents, "-0" and integers too large for 64 bits.
struct Number {
  enum class Kind : std::uint8_t { u64, i64, f64 } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The digit's value from 0 to 15, in either letter case, or -1 for a byte that is no hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the code point as one to four UTF-8 bytes. For example 0x20AC takes the third branch and
// gives E2 82 AC. There is no range check here: `unicode_escape` has already refused lone
// surrogates, and a pair reaches 0x10FFFF at most.
void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or 0.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  // Leads C0 and C1 are left out because they could only encode ASCII in two bytes, which UTF-8
  // forbids as overlong; they end in the final branch.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // After E0 a second byte below A0 would encode a value under 0x800, which belongs in two
    // bytes.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    // The same rule for four bytes: F0 with a second byte below 90 would be under 0x10000, and F4
    // with one above 8F would pass 0x10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of input counts as malformed; the test must come before p[1] and
  // the later bytes are read.
  if (static_cast<std::size_t>(end - p) < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return n;
}

// True when any of the eight bytes is '"', '\\', a control character or
// beyond ASCII: the bytes a string scan must look at one by one.
bool needs_attention(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  // The XOR turns each byte equal to the sought character into zero, which the next step can
  // detect.
  const std::uint64_t quote = w ^ (ones * '"');
  const std::uint64_t backslash = w ^ (ones * '\\');
  // Subtracting one from a zero byte borrows and sets its high bit, while `& ~quote` drops bytes
  // whose high bit was set before. A quote gives 0, then FF; an 'a' gives 61 ^ 22 = 43, then 42 &
  // BC = 0. A borrow may also mark the byte above a real match, but it starts at a real match, so
  // the answer for the whole word stays exact.
  const std::uint64_t has_quote = (quote - ones) & ~quote;
  const std::uint64_t has_backslash = (backslash - ones) & ~backslash;
  // The same trick with 0x20 in place of one: the high bit is set for a byte below 0x20. Bytes
  // from 0x80 up are masked out here and caught by `w & highs` in the result.
  const std::uint64_t has_control = (w - ones * 0x20) & ~w;
  return ((has_quote | has_backslash | has_control) & highs) != 0 || (w & highs) != 0;
}

// One reader serves one text. It keeps pointers into the text, which must outlive it and the views
// it hands out. Failures leave by exception without unwinding `depth_` or `path_`, so a reader
// that has failed must not be used again.
class TextReader {
 public:
  explicit TextReader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // Reads one value and then accepts nothing but whitespace up to the end. `1 2` fails at the 2 as
  // trailing characters.
  void read_top(const Type& type, void* out) {
    read(type, out);
    if (peek_ws() >= 0) peek_error(Syntax::trailing_characters);
  }

  std::size_t index() const { return static_cast<std::size_t>(p_ - begin_); }

  // The first repeated key of a free value: the steps to its object (the
  // object keys, null for an array element), the key and where it stood.
  struct Repeat {
    std::vector<std::optional<std::string>> path;
    std::string key;
    // Byte offset after the repeated key and any whitespace behind it, so it is the offset of the
    // colon in well-formed text. In `{"a":1,"a":2}` it is 10.
    std::size_t index = 0;
  };
  // Must be called before `read_top`: without it neither `path_` nor `repeat_` is filled.
  void note_repeats() { noting_ = true; }
  std::optional<Repeat>& repeat() { return repeat_; }

 private:
  // --- positions and failures ---------------------------------------------

  [[noreturn]] void fail_at(std::size_t index, std::string message) {
    throw Positioned{std::move(message), index};
  }
  // For a byte already taken: `p_` stands behind it, so the offset needs no adjustment.
  [[noreturn]] void error(Syntax s) { fail_at(index(), std::string(syntax_text(s))); }
  // For a byte seen but not taken: one is added so that the byte itself is counted. In `[1 x` the
  // x is at offset 3 and 4 is reported. At the end of input there is no such byte, so the offset
  // is held to the length of the text.
  [[noreturn]] void peek_error(Syntax s) {
    const std::size_t len = static_cast<std::size_t>(end_ - begin_);
    fail_at(std::min(len, index() + 1), std::string(syntax_text(s)));
  }
  [[noreturn]] void custom(std::string message) { fail_at(index(), std::move(message)); }

  // Called while the opening bracket is still untaken, so that `peek_error` names the bracket's
  // own column. Each successful path pairs it with `leave`.
  void enter() {
    if (++depth_ >= kDepthLimit) peek_error(Syntax::recursion_limit);
  }
  void leave() { --depth_; }

  // --- bytes ------------------------------------------------------------------

  int peek() const { return p_ < end_ ? static_cast<unsigned char>(*p_) : -1; }
  // Drops whitespace for good and returns the next byte without taking it, or -1 at the end.
  // `peek` goes through unsigned char, so a byte of 0xFF comes back as 255 and cannot be confused
  // with the end.
  int peek_ws() {
    while (p_ < end_ && is_ws(*p_)) ++p_;
    return peek();
  }

  // Checks the remainder of null, true or false once its first letter has been taken. It does not
  // look at what follows the word: in `nullx` the x is left for the caller, which finds it where a
  // comma, bracket or end should be.
  void parse_ident(const char* rest) {
    for (; *rest; ++rest) {
      if (p_ == end_) error(Syntax::eof_value);
      if (*p_++ != *rest) error(Syntax::expected_ident);
    }
  }

  // --- structure ----------------------------------------------------------------

  // Positions at the next element; false at ']' (not taken).
  bool seq_next(bool& first) {
    // `first` starts as true and is cleared once an element has been seen, so that a comma is
    // required from the second element on. A leading comma, as in `[,1]`, passes through here with
    // true and fails as "expected value" when the element is read.
    int c = peek_ws();
    if (c == ']') return false;
    if (c == ',' && !first) {
      ++p_;
      c = peek_ws();
    } else if (c >= 0) {
      if (!first) peek_error(Syntax::expected_list_comma_or_end);
      first = false;
    } else {
      peek_error(Syntax::eof_list);
    }
    // A closing bracket at this point can only follow a comma, because one without a comma
    // returned false at the top.
    if (c == ']') peek_error(Syntax::trailing_comma);
    if (c < 0) peek_error(Syntax::eof_value);
    return true;
  }

  // Takes the closing bracket. After `seq_next` has returned false the bracket is next; after
  // `read_record_elements` has filled every field there may be more, and the remaining branches
  // name that surplus: `[1,2,3]` for two fields gives trailing characters, `[1,2,]` a trailing
  // comma.
  void end_seq() {
    int c = peek_ws();
    if (c == ']') {
      ++p_;
      return;
    }
    if (c == ',') {
      ++p_;
      if (peek_ws() == ']') peek_error(Syntax::trailing_comma);
      peek_error(Syntax::trailing_characters);
    }
    if (c >= 0) peek_error(Syntax::trailing_characters);
    peek_error(Syntax::eof_list);
  }

  // Positions after the opening quote of the next key; false at '}' (not taken).
  bool map_next_key(bool& first) {
    // Follows the same scheme as `seq_next`, with `first` deciding whether a comma is due. It
    // takes the quote as well, because `parse_str` starts behind it.
    int c = peek_ws();
    if (c == '}') return false;
    if (c == ',' && !first) {
      ++p_;
      c = peek_ws();
    } else if (c >= 0) {
      if (!first) peek_error(Syntax::expected_object_comma_or_end);
      first = false;
    } else {
      peek_error(Syntax::eof_object);
    }
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c == '}') peek_error(Syntax::trailing_comma);
    if (c >= 0) peek_error(Syntax::key_must_be_a_string);
    peek_error(Syntax::eof_value);
  }

  void parse_colon() {
    const int c = peek_ws();
    if (c == ':') {
      ++p_;
      return;
    }
    if (c >= 0) peek_error(Syntax::expected_colon);
    peek_error(Syntax::eof_object);
  }

  void end_map() {
    const int c = peek_ws();
    if (c == '}') {
      ++p_;
      return;
    }
    if (c == ',') peek_error(Syntax::trailing_comma);
    if (c >= 0) peek_error(Syntax::trailing_characters);
    peek_error(Syntax::eof_object);
  }

  // --- strings ------------------------------------------------------------------

  std::uint32_t hex_escape() {
    // With fewer than four bytes left, reading moves to the end first, so that the failure names
    // the end of input instead of the middle of the escape.
    if (end_ - p_ < 4) {
      p_ = end_;
      error(Syntax::eof_string);
    }
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(*p_++);
      if (v < 0) error(Syntax::invalid_escape);
      // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 0xE, 0xE9.
      n = (n << 4) | static_cast<std::uint32_t>(v);
    }
    return n;
  }

  // Called after the backslash and the u. A code unit outside the surrogate range stands for
  // itself; a leading surrogate must be followed at once by a second escape holding a trailing
  // one, since UTF-8 has no form for half a pair.
  void unicode_escape(std::string& out) {
    const std::uint32_t n = hex_escape();
    if (n >= 0xDC00 && n <= 0xDFFF) error(Syntax::lone_leading_surrogate);
    if (n < 0xD800 || n > 0xDBFF) {
      push_utf8(out, n);
      return;
    }
    if (p_ == end_) error(Syntax::eof_string);
    if (*p_ != '\\') {
      // The wrong byte is taken before failing, so the position named is the one after it.
      ++p_;
      error(Syntax::unexpected_end_of_hex_escape);
    }
    ++p_;
    if (p_ == end_) error(Syntax::eof_string);
    if (*p_ != 'u') {
      ++p_;
      error(Syntax::unexpected_end_of_hex_escape);
    }
    ++p_;
    const std::uint32_t n2 = hex_escape();
    if (n2 < 0xDC00 || n2 > 0xDFFF) error(Syntax::lone_leading_surrogate);
    // Each half gives ten bits. D83D and DE00 leave 0x3D and 0x200, joined as 0xF600, and adding
    // 0x10000 gives 0x1F600.
    push_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  }

  // Takes what follows a backslash and appends the byte or character it stands for to `out`.
  void escape(std::string& out) {
    if (p_ == end_) error(Syntax::eof_string);
    const char c = *p_++;
    switch (c) {
      case '"': out.push_back('"'); return;
      case '\\': out.push_back('\\'); return;
      case '/': out.push_back('/'); return;
      case 'b': out.push_back('\b'); return;
      case 'f': out.push_back('\f'); return;
      case 'n': out.push_back('\n'); return;
      case 'r': out.push_back('\r'); return;
      case 't': out.push_back('\t'); return;
      case 'u': unicode_escape(out); return;
      default: error(Syntax::invalid_escape);
    }
  }

  // Skips plain bytes up to the next '"', '\\' or control byte (or the end).
  // Bytes beyond ASCII must form well-formed UTF-8; the first that does not
  // is remembered and reported when the string closes.
  void scan_plain() {
    while (end_ - p_ >= 8) {
      std::uint64_t w;
      // Copied with memcpy because `p_` may have any alignment, which rules out reading it through
      // an integer pointer.
      std::memcpy(&w, p_, 8);
      // The word holds at least one special byte somewhere; the loop below finds which one.
      if (needs_attention(w)) break;
      p_ += 8;
    }
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20) return;
      if (c < 0x80) {
        ++p_;
        continue;
      }
      const std::size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(p_),
                                          reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) {
        // The scan goes on past the bad byte, so a control character, a bad escape or a missing
        // closing quote further on in the same string is reported in preference to it.
        bad_utf8_ = true;
        ++p_;
      } else {
        p_ += static_cast<std::ptrdiff_t>(n);
      }
      // After a character beyond ASCII, one more jump of eight bytes is tried, so text with
      // scattered accents is not walked wholly byte by byte.
      if (end_ - p_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p_, 8);
        if (!needs_attention(w)) p_ += 8;
      }
    }
  }

  // `p_` must stand on the closing quote. The quote is taken first, so malformed UTF-8 is reported
  // at the position after the string, not at the bad byte.
  void close_string() {
    ++p_;
    if (bad_utf8_) error(Syntax::invalid_unicode_code_point);
  }

  // After the opening quote: the text, borrowed from the input when it has no
  // escapes, otherwise built in scratch_.
  std::string_view parse_str() {
    // The view returned may point into `scratch_`, which the next string with an escape
    // overwrites. Callers therefore copy it or finish with it before they read another string.
    bad_utf8_ = false;
    const char* start = p_;
    bool copied = false;
    for (;;) {
      scan_plain();
      if (p_ == end_) error(Syntax::eof_string);
      const char c = *p_;
      if (c == '"') {
        if (!copied) {
          std::string_view s(start, static_cast<std::size_t>(p_ - start));
          close_string();
          return s;
        }
        // The last stretch since the latest escape is still in the input and has to be added
        // before the text is complete.
        scratch_.append(start, p_);
        close_string();
        return scratch_;
      }
      if (c == '\\') {
        // The first escape ends borrowing: from here on the text is gathered in `scratch_`,
        // cleared of the string before it.
        if (!copied) {
          scratch_.clear();
          copied = true;
        }
        // Adds the plain stretch before the backslash; `start` is then set behind the escape. For
        // `a\nb` this collects "a", the newline, and at the closing quote "b".
        scratch_.append(start, p_);
        ++p_;
        escape(scratch_);
        start = p_;
        continue;
      }
      // `scan_plain` stops at a quote, a backslash, a control byte or the end, and the other three
      // are dealt with above, so this is a control byte.
      ++p_;
      error(Syntax::control_character);
    }
  }

  // Applies the UTF-8 check of `parse_str` too, but builds no text and leaves `scratch_` alone.
  void skip_str() {
    bad_utf8_ = false;
    for (;;) {
      scan_plain();
      if (p_ == end_) error(Syntax::eof_string);
      const char c = *p_;
      if (c == '"') {
        close_string();
        return;
      }
      if (c == '\\') {
        ++p_;
        if (p_ == end_) error(Syntax::eof_string);
        // `strchr` also matches the zero that ends its list, so a zero byte after the backslash
        // needs its own test below to be refused.
        const char e = *p_++;
        if (e == 'u') {
          // A skipped value is only checked for form: lone surrogates pass.
          hex_escape();
        } else if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
          error(Syntax::invalid_escape);
        }
        continue;
      }
      error(Syntax::control_character);
    }
  }

  // --- numbers ------------------------------------------------------------------

  // At the first byte after an optional '-' that has already been taken.
  // `skipping` gives the texts of a skipped value (no range check, and an end
  // of input inside a number is an invalid number there).
  Number parse_number(bool positive, bool skipping) {
    // `start` includes the minus sign, because `to_double` reads the number again from its text.
    const char* start = positive ? p_ : p_ - 1;
    bool is_float = false;
    bool overflow = false;
    std::uint64_t sig = 0;
    if (p_ == end_) skipping ? error(Syntax::invalid_number) : error(Syntax::eof_value);
    const char first = *p_++;
    if (first == '0') {
      // JSON allows no leading zeros: `01` fails here, while `0`, `0.5` and `0e1` go on.
      if (p_ < end_ && *p_ >= '0' && *p_ <= '9') peek_error(Syntax::invalid_number);
    } else if (first >= '1' && first <= '9') {
      sig = static_cast<std::uint64_t>(first - '0');
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        const auto d = static_cast<std::uint64_t>(*p_ - '0');
        // Asks whether sig * 10 + d would pass UINT64_MAX without computing it. With sig =
        // 1844674407370955161, d = 5 gives a bound equal to sig and fits, while d = 6 lowers the
        // bound by one and overflows.
        if (!overflow && (sig > (UINT64_MAX - d) / 10)) overflow = true;
        // After an overflow the digits are still taken but no longer added; the number then
        // becomes a double read from its text.
        if (!overflow) sig = sig * 10 + d;
        ++p_;
      }
    } else {
      error(Syntax::invalid_number);
    }
    if (p_ < end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      const char* digits = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      // A point needs at least one digit after it. The digits themselves are not kept, as
      // `to_double` goes back to the text.
      if (p_ == digits) {
        if (p_ == end_ && !skipping) peek_error(Syntax::eof_value);
        peek_error(Syntax::invalid_number);
      }
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) skipping ? error(Syntax::invalid_number) : error(Syntax::eof_value);
      const char d = *p_++;
      if (d < '0' || d > '9') error(Syntax::invalid_number);
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    Number n{};
    // Returns before any conversion, so `1e999` passes in a skipped value though it fails in one
    // that is read. The result holds no number.
    if (skipping) return n;
    if (!is_float && !overflow) {
      if (positive) {
        n.kind = Number::Kind::u64;
        n.u = sig;
        return n;
      }
      // "-0" is left out so that it becomes the double -0.0 and keeps its sign. Integers below
      // -2^63 also go on to the double.
      if (sig != 0 && sig <= (std::uint64_t{1} << 63)) {
        n.kind = Number::Kind::i64;
        // 2^63 has no positive int64 form, so it cannot be cast and negated like the others; its
        // negative is INT64_MIN.
        n.i = sig == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(sig);
        return n;
      }
    }
    n.kind = Number::Kind::f64;
    n.f = to_double(start, p_);
    return n;
  }

  double to_double(const char* start, const char* stop) {
    double v = 0;
    const auto res = std::from_chars(start, stop, v);
    // `from_chars` gives the same code for a number too large and one too small, and leaves `v`
    // unset. The size of the exponent tells them apart: `1e400` gives 401 and fails, `1e-400`
    // gives -399 and becomes zero with its sign kept.
    if (res.ec == std::errc::result_out_of_range) {
      if (magnitude_exponent(start, stop) > 0) error(Syntax::number_out_of_range);
      return *start == '-' ? -0.0 : 0.0;
    }
    if (std::isinf(v)) error(Syntax::number_out_of_range);
    return v;
  }

  // Roughly the power of ten of the number's leading digit: positive for a
  // number too large for a double, negative for one too small.
  static long magnitude_exponent(const char* p, const char* stop) {
    // Adds the place of the leading digit to the written exponent: `123e5` gives 3 + 5 = 8, and
    // `0.001` gives -2. The text has already passed `parse_number`, so its form is not checked
    // again.
    if (*p == '-') ++p;
    long lead = 0;
    bool seen_nonzero = false;
    long int_digits = 0;
    for (; p < stop && *p >= '0' && *p <= '9'; ++p) {
      if (*p != '0') seen_nonzero = true;
      // Leading zeros do not count, so that `0.5` has no integer digits.
      if (seen_nonzero) ++int_digits;
    }
    lead = int_digits;
    if (p < stop && *p == '.') {
      ++p;
      for (; p < stop && *p >= '0' && *p <= '9'; ++p) {
        if (!seen_nonzero) {
          if (*p == '0') {
            // Each zero between the point and the first other digit lowers the result by one.
            --lead;
          } else {
            seen_nonzero = true;
          }
        }
      }
    }
    long exp = 0;
    if (p < stop && (*p == 'e' || *p == 'E')) {
      ++p;
      bool neg = false;
      if (*p == '+' || *p == '-') neg = *p++ == '-';
      for (; p < stop; ++p) {
        // Stops growing at nine digits, which keeps the sum within a 32-bit long however many
        // digits the exponent has.
        if (exp < 100000000) exp = exp * 10 + (*p - '0');
      }
      if (neg) exp = -exp;
    }
    return lead + exp;
  }

  // Stores into one of the integer types. Doubles are refused as a wrong type even when whole, so
  // `2.0` and `1e3` fail, as do "-0" and integers beyond 64 bits.
  void store_number(const Number& n, const Type& type, void* out) {
    try {
      switch (n.kind) {
        case Number::Kind::u64: store_unsigned(type, n.u, out); return;
        case Number::Kind::i64: store_signed(type, n.i, out); return;
        case Number::Kind::f64: break;
      }
    } catch (Failure& f) {
      // A `Failure` has no position of its own. Reading has just passed the number, so `custom`
      // gives it that place.
      custom(std::move(f.message));  // out of range: named after the number
    }
    custom(invalid_type(describe_float(n.f), type_text(type)));
  }

  static std::string describe_number(const Number& n) {
    switch (n.kind) {
      case Number::Kind::u64: return describe_unsigned(n.u);
      case Number::Kind::i64: return describe_signed(n.i);
      case Number::Kind::f64: return describe_float(n.f);
    }
    return {};
  }

  // --- a value of the wrong kind ----------------------------------------------

  // Takes a scalar whole (so the failure names the position after it); a
  // bracket is named without being taken.
  [[noreturn]] void invalid_kind(std::string_view expected) {
    // A malformed scalar fails with its own syntax text before the type failure can be made: `nul`
    // at the end of input, where a string is wanted, gives an EOF text.
    switch (peek()) {
      case 'n':
        ++p_;
        parse_ident("ull");
        custom(invalid_type("null", expected));
      case 't':
        ++p_;
        parse_ident("rue");
        custom(invalid_type("boolean `true`", expected));
      case 'f':
        ++p_;
        parse_ident("alse");
        custom(invalid_type("boolean `false`", expected));
      case '-': {
        ++p_;
        const Number n = parse_number(false, false);
        custom(invalid_type(describe_number(n), expected));
      }
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        const Number n = parse_number(true, false);
        custom(invalid_type(describe_number(n), expected));
      }
      case '"': {
        ++p_;
        const std::string_view s = parse_str();
        custom(invalid_type(describe_string(s), expected));
      }
      case '[': custom(invalid_type("sequence", expected));
      case '{': custom(invalid_type("map", expected));
      default: peek_error(Syntax::expected_value);
    }
  }

  // The next value must begin here.
  int value_start() {
    // Leaves the byte untaken, so the caller can choose by it and still pass it on to
    // `invalid_kind`.
    const int c = peek_ws();
    if (c < 0) peek_error(Syntax::eof_value);
    return c;
  }

  // --- declared types ---------------------------------------------------------

  void read(const Type& type, void* out) {
    // `out` must point at an object of the kind that `type` describes; the casts and the type's
    // own functions rely on it. Containers are filled through `clear`, `add` and `add_key`, and
    // the pointer these two adders return is used at once for the nested read.
    switch (type.kind) {
      case Kind::text: {
        if (value_start() != '"') invalid_kind("a string");
        ++p_;
        const std::string_view s = parse_str();
        static_cast<std::string*>(out)->assign(s);
        return;
      }
      case Kind::u64:
      case Kind::usize:
      case Kind::u32:
      case Kind::i64: {
        const int c = value_start();
        if (c == '-') {
          ++p_;
          store_number(parse_number(false, false), type, out);
        } else if (c >= '0' && c <= '9') {
          store_number(parse_number(true, false), type, out);
        } else {
          invalid_kind(type_text(type));
        }
        return;
      }
      case Kind::flag: {
        const int c = value_start();
        if (c == 't') {
          ++p_;
          parse_ident("rue");
          *static_cast<bool*>(out) = true;
        } else if (c == 'f') {
          ++p_;
          parse_ident("alse");
          *static_cast<bool*>(out) = false;
        } else {
          invalid_kind("a boolean");
        }
        return;
      }
      case Kind::free: parse_any(*static_cast<json*>(out)); return;
      case Kind::optional:
        // An `n` can begin no value but null, so one byte decides. For anything else the element
        // is made first and then read in place.
        if (peek_ws() == 'n') {
          ++p_;
          parse_ident("ull");
          type.clear(out);
        } else {
          read(*type.element, type.add(out));
        }
        return;
      case Kind::list: {
        if (value_start() != '[') invalid_kind("a sequence");
        enter();
        ++p_;
        // Empties the target first, so that elements it already held do not mix with those read.
        type.clear(out);
        bool first = true;
        while (seq_next(first)) read(*type.element, type.add(out));
        leave();
        end_seq();
        return;
      }
      case Kind::map: {
        if (value_start() != '{') invalid_kind("a map");
        enter();
        ++p_;
        type.clear(out);
        bool first = true;
        while (map_next_key(first)) {
          // Copied because reading the value may overwrite `scratch_`, where the key can lie.
          std::string key(parse_str());
          parse_colon();
          read(*type.element, type.add_key(out, std::move(key)));
        }
        leave();
        end_map();
        return;
      }
      case Kind::enumeration: read_enum(*type.enumeration, out); return;
      case Kind::record: read_record(*type.record, out); return;
      case Kind::tagged: read_union(*type.tagged, out); return;
    }
  }

  // A record may be written as an object with named fields or as an array with the fields in
  // declared order; `decl` serves both forms.
  void read_record(const RecordDecl& decl, void* out) {
    const int c = value_start();
    if (c == '{') {
      enter();
      ++p_;
      read_record_members(decl, out);
      leave();
    } else if (c == '[') {
      enter();
      ++p_;
      read_record_elements(decl, out);
      leave();
    } else {
      invalid_kind(type_error_text(decl, nullptr));
    }
  }

  void read_record_members(const RecordDecl& decl, void* out) {
    // One bit for each declared field, set when its key is met. The shift below requires field
    // indexes under 64.
    std::uint64_t seen = 0;
    // Passed to `find_field` as the place where the next key is likely: one past the last field
    // found, which suits input in declared order.
    std::size_t hint = 0;
    bool first = true;
    while (map_next_key(first)) {
      const std::string_view key = parse_str();
      const int i = find_field(decl, key, hint);
      // Unknown keys are allowed and their values checked for form only. They have no bit in
      // `seen`, so repeating one is no failure.
      if (i < 0) {
        parse_colon();
        skip_value();
        continue;
      }
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) {
        std::string text = duplicate_field(key);
        // Moves past whitespace so that the position is that of the byte after the key, as it is
        // for repeats noted by `parse_any`.
        peek_ws();
        custom(std::move(text));
      }
      seen |= bit;
      hint = static_cast<std::size_t>(i) + 1;
      parse_colon();
      const FieldDecl& f = decl.fields[i];
      read(*f.type, f.member(out));
    }
    ++p_;  // '}'
    // Reports the first absent required field in declared order. Other absent fields are not
    // touched and keep what `out` held before.
    for (std::size_t i = 0; i < decl.count; ++i) {
      if (((seen >> i) & 1) == 0 && decl.fields[i].presence == Presence::required) {
        custom(missing_field(decl.fields[i].key));
      }
    }
  }

  void read_record_elements(const RecordDecl& decl, void* out) {
    bool first = true;
    for (std::size_t i = 0; i < decl.count; ++i) {
      if (!seq_next(first)) {
        ++p_;  // ']'
        // The array ended early, which is fine as long as every remaining field is defaulted. This
        // is stricter than the object form, which objects only to absent required fields. With
        // three fields, none defaulted, `[1]` fails with length 1.
        for (std::size_t j = i; j < decl.count; ++j) {
          if (decl.fields[j].presence != Presence::defaulted) custom(invalid_length(j, length_text(decl, nullptr)));
        }
        return;
      }
      const FieldDecl& f = decl.fields[i];
      read(*f.type, f.member(out));
    }
    // All fields are filled, so anything but the closing bracket is surplus.
    end_seq();
  }

  // The text of an enumeration value or of a union's tag.
  std::string_view read_variant_text() {
    if (value_start() != '"') invalid_kind("variant identifier");
    ++p_;
    return parse_str();
  }

  // An enumeration value: its text, or an object whose one key names it with
  // the value null.
  std::size_t read_variant_name(const std::string_view* names, std::size_t count) {
    const std::string_view s = read_variant_text();
    const int i = find_text(names, count, s);
    if (i < 0) custom(unknown_variant(s, names, count));
    return static_cast<std::size_t>(i);
  }

  // Accepts `"name"` or `{"name": null}`. In the second form the target is set after the closing
  // bracket, so a failure inside the object leaves it as it was.
  void read_enum(const EnumDecl& decl, void* out) {
    const int c = value_start();
    if (c == '"') {
      decl.set(out, read_variant_name(decl.texts, decl.count));
      return;
    }
    if (c != '{') peek_error(Syntax::expected_value);
    enter();
    ++p_;
    const std::size_t i = read_variant_name(decl.texts, decl.count);
    parse_colon();
    // The value beside the name must be null; any other kind is reported as not being a unit.
    if (value_start() == 'n') {
      ++p_;
      parse_ident("ull");
    } else {
      invalid_kind("unit");
    }
    leave();
    const int d = peek_ws();
    if (d == '}') {
      ++p_;
    } else if (d >= 0) {
      error(Syntax::expected_value);
    } else {
      error(Syntax::eof_object);
    }
    decl.set(out, i);
  }

  std::size_t read_tag(const UnionDecl& decl) {
    const std::string_view s = read_variant_text();
    // Catching here places an unknown tag right after its own text, not after the whole union.
    try {
      return find_alternative(decl, s);
    } catch (Failure& f) {
      custom(std::move(f.message));
    }
  }

  // The members are buffered as free values until the tag is known; the
  // variant is then read from them with the record rules. Failures of that
  // second step name the position after the union's closing bracket.
  void read_union(const UnionDecl& decl, void* out) {
    const int c = value_start();
    if (c == '{') {
      enter();
      ++p_;
      Members members;
      // Empty until the tag is met, so it also serves to detect a second tag and a missing one.
      std::optional<std::size_t> alt;
      bool first = true;
      while (map_next_key(first)) {
        std::string key(parse_str());
        if (key == decl.tag_key) {
          if (alt) {
            peek_ws();
            custom(duplicate_field(key));
          }
          parse_colon();
          alt = read_tag(decl);
          continue;
        }
        parse_colon();
        json value;
        parse_any(value);
        // Appended in input order with repeats kept side by side, so none is lost before
        // `read_variant_members` sees them.
        members.emplace_back(std::move(key), std::move(value));
      }
      leave();
      // `map_next_key` returned false with the bracket untaken; taking it here puts the failures
      // below after the union.
      ++p_;  // '}'
      if (!alt) custom(missing_field(decl.tag_key));
      try {
        read_variant_members(members, decl, *alt, out);
      } catch (Failure& f) {
        custom(std::move(f.message));
      }
    } else if (c == '[') {
      enter();
      ++p_;
      bool first = true;
      if (!seq_next(first)) {
        leave();
        ++p_;  // ']'
        custom(missing_field(decl.tag_key));
      }
      // In the array form the tag must be the first element, so nothing has to be buffered before
      // it is known. The elements after it are.
      const std::size_t alt = read_tag(decl);
      std::vector<json> elements;
      while (seq_next(first)) parse_any(elements.emplace_back());
      leave();
      end_seq();
      try {
        read_variant_elements(elements, decl, alt, out);
      } catch (Failure& f) {
        custom(std::move(f.message));
      }
    } else {
      invalid_kind(std::string("internally tagged enum ") + std::string(decl.name));
    }
  }

  // --- free values --------------------------------------------------------------

  void parse_any(json& out) {
    // Builds the value in place, recursing for arrays and objects. Whatever `out` held is
    // replaced, which is how the last value of a repeated key wins.
    const int c = value_start();
    switch (c) {
      case 'n':
        ++p_;
        parse_ident("ull");
        out = nullptr;
        return;
      case 't':
        ++p_;
        parse_ident("rue");
        out = true;
        return;
      case 'f':
        ++p_;
        parse_ident("alse");
        out = false;
        return;
      case '"':
        ++p_;
        out = std::string(parse_str());
        return;
      case '[': {
        enter();
        ++p_;
        out = json::array();
        auto& arr = out.get_ref<json::array_t&>();
        bool first = true;
        while (seq_next(first)) {
          // A null step stands for an array element. It is pushed before the element is read and
          // popped after, so `path_` spells the way to the value being read.
          if (noting_) path_.push_back(nullptr);
          parse_any(arr.emplace_back());
          if (noting_) path_.pop_back();
        }
        leave();
        end_seq();
        return;
      }
      case '{': {
        enter();
        ++p_;
        out = json::object();
        auto& obj = out.get_ref<json::object_t&>();
        bool first = true;
        while (map_next_key(first)) {
          std::string key(parse_str());
          // A repeated key: the last one wins, and the first is noted.
          auto [at, fresh] = obj.try_emplace(std::move(key));
          // `try_emplace` leaves an existing entry as it is and reports it as not fresh. In
          // `{"a":{"b":1,"b":2}}` the second b is noted with the path "a" and the key "b".
          if (!fresh && noting_ && !repeat_) {
            peek_ws();
            // Copied now: the objects on the way may yet be replaced.
            repeat_ = Repeat{{}, at->first, index()};
            for (const std::string* step : path_) {
              repeat_->path.push_back(step != nullptr ? std::optional<std::string>(*step) : std::nullopt);
            }
          }
          parse_colon();
          // Points at the key stored in the map. The object type is a `std::map`, whose entries do
          // not move when others are added, so the pointer holds until it is popped.
          if (noting_) path_.push_back(&at->first);
          parse_any(at->second);
          if (noting_) path_.pop_back();
        }
        leave();
        end_map();
        return;
      }
      default: break;
    }
    Number n{};
    if (c == '-') {
      ++p_;
      n = parse_number(false, false);
    } else if (c >= '0' && c <= '9') {
      n = parse_number(true, false);
    } else {
      peek_error(Syntax::expected_value);
    }
    switch (n.kind) {
      case Number::Kind::u64: out = n.u; return;
      case Number::Kind::i64: out = n.i; return;
      case Number::Kind::f64: out = n.f; return;
    }
  }

  // A value read over and dropped: checked for form only, without the
  // nesting limit (it builds nothing), with its own frame stack.
  void skip_value() {
    // Walks the value in a loop. `enclosing` is the bracket around the value being read, 0 at the
    // top, and `frames_` holds the brackets further out. In `[[1],2]` the outer bracket is pushed
    // when the inner opens, popped when it closes, and after the 2 the empty stack ends the walk.
    frames_.clear();
    char enclosing = 0;
    for (;;) {
      const int c = value_start();
      char frame = 0;
      switch (c) {
        case 'n': ++p_; parse_ident("ull"); break;
        case 't': ++p_; parse_ident("rue"); break;
        case 'f': ++p_; parse_ident("alse"); break;
        case '-': ++p_; parse_number(false, true); break;
        case '"': ++p_; skip_str(); break;
        case '[':
        case '{':
          if (enclosing) frames_.push_back(enclosing);
          enclosing = 0;
          ++p_;
          frame = static_cast<char>(c);
          break;
        default:
          if (c >= '0' && c <= '9') {
            parse_number(true, true);
            break;
          }
          peek_error(Syntax::expected_value);
      }
      // False directly after an opening bracket, where a comma may not stand, and true once a
      // value has been completed.
      bool accept_comma;
      if (frame) {
        accept_comma = false;
      } else if (enclosing) {
        frame = enclosing;
        enclosing = 0;
        accept_comma = true;
      } else if (!frames_.empty()) {
        frame = frames_.back();
        frames_.pop_back();
        accept_comma = true;
      } else {
        // A scalar with no bracket around it was the whole value.
        return;
      }
      // Runs once for each bracket that closes here, so `]]}` is handled without reading another
      // value in between. It leaves at a comma or, right after an opening bracket, at the first
      // item.
      for (;;) {
        const int d = peek_ws();
        if (d == ',' && accept_comma) {
          ++p_;
          break;
        }
        const bool closes = (d == ']' && frame == '[') || (d == '}' && frame == '{');
        if (!closes) {
          if (d < 0) peek_error(frame == '[' ? Syntax::eof_list : Syntax::eof_object);
          if (accept_comma) {
            peek_error(frame == '[' ? Syntax::expected_list_comma_or_end : Syntax::expected_object_comma_or_end);
          }
          break;
        }
        ++p_;
        // That was the outermost bracket, so the skipped value is complete. Otherwise the bracket
        // around it is taken up again, with a finished value inside it.
        if (frames_.empty()) return;
        frame = frames_.back();
        frames_.pop_back();
        accept_comma = true;
      }
      // In an object the next value comes after a key and a colon, which are checked here before
      // the outer loop reads it.
      if (frame == '{') {
        int d = peek_ws();
        if (d == '"') {
          ++p_;
        } else if (d >= 0) {
          peek_error(Syntax::key_must_be_a_string);
        } else {
          peek_error(Syntax::eof_object);
        }
        skip_str();
        d = peek_ws();
        if (d == ':') {
          ++p_;
        } else if (d >= 0) {
          peek_error(Syntax::expected_colon);
        } else {
          peek_error(Syntax::eof_object);
        }
      }
      enclosing = frame;
    }
  }

  const char* begin_;
  // The next byte not yet taken. It stays between `begin_` and `end_`, and reads are guarded by
  // `end_` because the text need not end in a zero.
  const char* p_;
  const char* end_;
  int depth_ = 0;
  // Belongs to the string being read: reset at its start and judged when it closes.
  bool bad_utf8_ = false;
  std::string scratch_;
  std::string frames_;
  bool noting_ = false;
  // Borrowed pointers to keys in the objects still being built, outermost first.
  std::vector<const std::string*> path_;
  std::optional<Repeat> repeat_;
};

JsonPosition position_of(std::string_view text, std::size_t index) {
  JsonPosition pos{1, 0};
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (text[i] == '\n') {
      ++pos.line;
      line_start = i + 1;
    }
  }
  pos.column = index - line_start;
  return pos;
}

}  // namespace

}  // namespace varnex::json::detail

namespace varnex::json {

std::expected<nlohmann::json, JsonReadError> read_json_value(std::string_view text,
                                                            std::optional<RepeatedKey>& repeated) {
  // Cleared first, so a value left from an earlier call cannot pass for a finding. It also stays
  // empty when reading fails, even if a repeat had been noted by then.
  repeated.reset();
  nlohmann::json out;
  detail::TextReader reader(text);
  reader.note_repeats();
  try {
    reader.read_top(type_of<nlohmann::json>(), &out);
  } catch (detail::Positioned& p) {
    return std::unexpected(JsonReadError{std::move(p.message), detail::position_of(text, p.index)});
  }
  if (auto& repeat = reader.repeat()) {
    // The path is moved out but the key is copied, because it is needed again for the failure
    // text.
    repeated = RepeatedKey{std::move(repeat->path), repeat->key,
                           {detail::duplicate_field(repeat->key), detail::position_of(text, repeat->index)}};
  }
  return out;
}

}  // namespace varnex::json

namespace varnex::json::detail {

// Returns nothing on success. On failure `out` may be partly filled, since fields and elements are
// written as they are read.
std::optional<JsonReadError> read_text(std::string_view text, const Type& type, void* out) {
  try {
    TextReader(text).read_top(type, out);
  } catch (Positioned& p) {
    return JsonReadError{std::move(p.message), position_of(text, p.index)};
  }
  return std::nullopt;
}

}  // namespace varnex::json::detail
