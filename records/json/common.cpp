// Failure texts, found-value descriptions and the number and string forms
// shared by the readers and the writer.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "records/json/detail/internal.hpp"
#include "util/echo_cut.hpp"

namespace varnex::json {

// Measures and writes JSON strings and floats, and words the errors for values that do not fit a
// declaration. String handling rests on one table of extra bytes: next_escape scans with it,
// json_string_bytes sums it, and append_json_string_piece writes the matching escapes, so the
// table and that switch must change together. The store functions check a number's range before
// writing through an untyped pointer. They and find_alternative report failure by throwing through
// fail, while find_field and find_text return -1.
std::string JsonReadError::display() const {
  if (!position) return message;
  return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

namespace {

// What each byte adds to its own length when written in a JSON string.
constexpr std::array<std::uint8_t, 256> kExtraBytes = [] {
  std::array<std::uint8_t, 256> extra{};
  for (int c = 0; c < 0x20; ++c) extra[static_cast<std::size_t>(c)] = 5;
  // Must follow the loop above, because five of these are control bytes whose 5 is replaced by 1
  // for their two-character escapes.
  for (const unsigned char c : {'"', '\\', '\b', '\t', '\n', '\f', '\r'}) extra[c] = 1;
  return extra;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes needs an escape: one below 0x20, a quote or
// a back-slash. Each test is exact for the word as a whole.
constexpr bool word_needs_escape(std::uint64_t word) {
  // A zero byte minus 1 gives 0xFF, whose high bit survives the mask. A borrow can wrongly flag a
  // byte above a true zero, but the answer for the whole word stays right.
  const auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  // 0x1F minus 0x20 sets the high bit, while 0x20 gives 0. Masking with ~word drops bytes from
  // 0x80 up, so UTF-8 sequences are not taken for control bytes.
  const bool control = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
  return control || has_zero(word ^ (kOnes * '"')) || has_zero(word ^ (kOnes * '\\'));
}

std::uint64_t load_word(const char* at) {
  std::uint64_t word = 0;
  // memcpy allows an unaligned address. Byte order does not matter, since the test treats the
  // eight positions alike.
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The first byte at or after `at` that needs an escape, or `end`.
const char* next_escape(const char* at, const char* end) {
  while (end - at >= 8 && !word_needs_escape(load_word(at))) at += 8;
  while (at != end && kExtraBytes[static_cast<unsigned char>(*at)] == 0) ++at;
  // The word loop stops at a flagged word or with fewer than eight bytes left, so it reads nothing
  // past the end and the byte loop skips at most seven bytes.
  return at;
}

}  // namespace

std::uint64_t json_string_bytes(std::string_view text) {
  // The 2 counts the surrounding quotes. For a"b the sum is 3 + 2 + 1 = 6, the length
  // append_escaped adds.
  std::uint64_t bytes = text.size() + 2;
  const char* at = text.data();
  const char* end = at + text.size();
  while ((at = next_escape(at, end)) != end) {
    bytes += kExtraBytes[static_cast<unsigned char>(*at)];
    // Without this step next_escape would return the same byte again and the loop would not end.
    ++at;
  }
  return bytes;
}

// Adds no quotes, so a long string can be written in several pieces. Escapes depend on single
// bytes, so it does not matter where the text is split.
void append_json_string_piece(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  const char* run = text.data();
  const char* end = run + text.size();
  for (const char* p = next_escape(run, end); p != end; p = next_escape(run, end)) {
    out.append(run, p);
    run = p + 1;
    const auto c = static_cast<unsigned char>(*p);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        // What reaches this case is below 0x20, so the first two hex digits are fixed zeros.
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
  }
  out.append(run, end);
}

namespace detail {

// Control does not come back from here: the range checks below rely on it to leave the target
// unwritten, and find_alternative to end without a return value.
void fail(std::string message) { throw Failure{std::move(message)}; }

void append_escaped(std::string& out, std::string_view text) {
  out.push_back('"');
  append_json_string_piece(out, text);
  out.push_back('"');
}

// Shortest digits that read back to the same value, laid out as a decimal
// fraction with ".0" after whole values while the number has at most 16
// integer digits and no more than four zeros after the point; beyond that in
// exponent form ("1e16", "1.5e-7").
void append_float(std::string& out, double v) {
  // JSON has no form for NaN or infinity.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that round-trip; these take far less
  // than 64 characters, so the result code is not examined.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const auto e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  // from_chars accepts a minus sign but not a plus, which to_chars writes for exponents of zero
  // and up.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // 10^(kk-1) <= v < 10^kk
  // Zeros to append when positive or zero, digits after the point when negative. 1500 has digits
  // 15 and kk 4, so k is 2 and the text is 1500.0.
  const int k = kk - length;
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // 1234.5 has digits 12345 and kk 4, so the point goes after the fourth digit.
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    // 0.00015 is 1.5e-4, so kk is -3 and three zeros precede the digits. 0.000001 has kk -5 and
    // takes the exponent form instead.
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
}

std::string describe_unsigned(std::uint64_t v) { return fmt::format("integer `{}`", v); }
std::string describe_signed(std::int64_t v) { return fmt::format("integer `{}`", v); }
std::string describe_float(double v) {
  std::string s = "floating point `";
  append_float(s, v);
  s.push_back('`');
  return s;
}
std::string describe_string(std::string_view s) {
  std::string out = "string ";
  // The cut is made on the raw text, before escaping, so it cannot split an escape or lose the
  // closing quote.
  append_escaped(out, echo_cut(s));
  return out;
}

std::string describe(const nlohmann::json& value) {
  using V = nlohmann::json::value_t;
  switch (value.type()) {
    case V::null:
    case V::discarded: return "null";
    case V::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case V::number_unsigned: return describe_unsigned(value.get<std::uint64_t>());
    case V::number_integer: return describe_signed(value.get<std::int64_t>());
    // Goes through append_float, so a whole float reads as `3.0` and stays distinct from the
    // integer `3`.
    case V::number_float: return describe_float(value.get<double>());
    case V::string: return describe_string(value.get_ref<const std::string&>());
    case V::array: return "sequence";
    case V::object: return "map";
    case V::binary: return "byte array";
  }
  return "null";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}
std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string unknown_variant(std::string_view text, const std::string_view* names, std::size_t count) {
  std::string expected;
  if (count == 1) {
    expected = fmt::format("`{}`", names[0]);
  } else if (count == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) expected += ", ";
      expected += fmt::format("`{}`", names[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", echo_cut(text), expected);
}

std::size_t find_alternative(const UnionDecl& decl, std::string_view text) {
  for (std::size_t i = 0; i < decl.count; ++i) {
    if (decl.alts[i].tag == text) return i;
  }
  // Reached after exact tags have failed. The fallback mark is looked at on the last alternative
  // alone, so a fallback must be declared last.
  if (decl.count > 0 && decl.alts[decl.count - 1].fallback) return decl.count - 1;
  // unknown_variant wants the names side by side, but here they sit inside the alternatives, so
  // views of them are gathered first.
  std::vector<std::string_view> tags;
  tags.reserve(decl.count);
  for (std::size_t i = 0; i < decl.count; ++i) tags.push_back(decl.alts[i].tag);
  fail(unknown_variant(text, tags.data(), tags.size()));
}

std::string struct_text(const RecordDecl& record, const UnionDecl* within) {
  if (within) return fmt::format("struct variant {}::{}", within->name, record.name);
  return fmt::format("struct {}", record.name);
}

std::string length_text(const RecordDecl& record, const UnionDecl* within) {
  return fmt::format("{} with {} element{}", struct_text(record, within), record.count,
                     record.count == 1 ? "" : "s");
}

std::string type_error_text(const RecordDecl& record, const UnionDecl* within) {
  return record.length_in_type_errors ? length_text(record, within) : struct_text(record, within);
}

std::string_view type_text(const Type& type) {
  switch (type.kind) {
    case Kind::text: return "a string";
    case Kind::u64: return "u64";
    case Kind::usize: return "usize";
    case Kind::u32: return "u32";
    case Kind::i64: return "i64";
    case Kind::flag: return "a boolean";
    case Kind::list: return "a sequence";
    case Kind::map: return "a map";
    default: return "a value";
  }
}

// The pointer is untyped, so out must point to the integer type that belongs to type.kind; usize
// also writes a full 64 bits.
void store_unsigned(const Type& type, std::uint64_t v, void* out) {
  switch (type.kind) {
    case Kind::u64:
    case Kind::usize: *static_cast<std::uint64_t*>(out) = v; return;
    case Kind::u32:
      // Checked before the cast, which would otherwise turn 4294967296 into 0.
      if (v > UINT32_MAX) fail(invalid_value(describe_unsigned(v), "u32"));
      *static_cast<std::uint32_t*>(out) = static_cast<std::uint32_t>(v);
      return;
    case Kind::i64:
      if (v > static_cast<std::uint64_t>(INT64_MAX)) fail(invalid_value(describe_unsigned(v), "i64"));
      *static_cast<std::int64_t*>(out) = static_cast<std::int64_t>(v);
      return;
    default: fail(invalid_type(describe_unsigned(v), type_text(type)));
  }
}

void store_signed(const Type& type, std::int64_t v, void* out) {
  // Sharing the unsigned path keeps the upper limits in one place; below this point v is negative.
  if (v >= 0) {
    store_unsigned(type, static_cast<std::uint64_t>(v), out);
    return;
  }
  switch (type.kind) {
    case Kind::i64: *static_cast<std::int64_t*>(out) = v; return;
    case Kind::u64:
    case Kind::usize:
    // A negative number for an unsigned field is an invalid value, such as integer `-1`, expected
    // u32; a number for a text field is an invalid type.
    case Kind::u32: fail(invalid_value(describe_signed(v), type_text(type)));
    default: fail(invalid_type(describe_signed(v), type_text(type)));
  }
}

int find_field(const RecordDecl& record, std::string_view key, std::size_t hint) {
  // Members usually come in declared order: try the one after the last match.
  if (hint < record.count && record.fields[hint].key == key) return static_cast<int>(hint);
  // Scans from the start, so out-of-order keys are still found and a wrong or past-the-end hint
  // costs time, not correctness.
  for (std::size_t i = 0; i < record.count; ++i) {
    if (record.fields[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

int find_text(const std::string_view* texts, std::size_t count, std::string_view text) {
  for (std::size_t i = 0; i < count; ++i) {
    if (texts[i] == text) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace detail
}  // namespace varnex::json
