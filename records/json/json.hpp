// The JSON record layer: one strict reader and one writer for every record,
// driven by a declaration beside each record.
//
// Declaring a record. A record is a plain struct; next to it (same namespace)
// a constexpr function `json_declaration(json::tag<R>)` returns its table:
// the record's name, used verbatim in failure texts, then one line per field
// in declared order: the JSON key, the member, the presence rule and, for an
// optional member, whether an absent value is left out when writing.
//
//   struct WriteRequest {
//     std::string path;
//     std::string content;
//     std::uint64_t rev = 0;
//     std::optional<std::string> note;
//   };
//   constexpr auto json_declaration(json::tag<WriteRequest>) {
//     using R = WriteRequest;
//     return json::record<R>("WriteRequest",
//         json::field<&R::path>("path", json::required),
//         json::field<&R::content>("content", json::required),
//         json::field<&R::rev>("rev", json::required),
//         json::field<&R::note>("note", json::optional | json::omit_absent));
//   }
//
//   auto req = json::read_json<WriteRequest>(text);        // from JSON text
//   auto arg = json::read_json<WriteRequest>(args["req"]);  // from a parsed value
//   if (!req) return fail(AppError::io(req.error().display()));
//   std::string line = json::to_json_text(*req);             // compact
//   std::string file = json::to_indented_json_text(*req);    // state-file form
//
// The value type is the member's C++ type:
//   std::string              text ("a string")
//   std::uint64_t            u64; with `as_usize` it is named "usize"
//   std::uint32_t, std::int64_t   u32, i64
//   bool                     flag ("a boolean")
//   nlohmann::json           free JSON value, taken and written as it is
//   std::optional<T>         null or absent is none
//   std::vector<T>           list ("a sequence")
//   std::map<std::string,T>  text-keyed map, written in ascending byte order
//                            (std::unordered_map: written in its own order)
//   a declared record, enumeration or tagged union.
// Keys are any text, so a key that is not a C++ identifier needs nothing
// special: `json::field<&R::set_cookie>("set-cookie", json::required)`.
// A member that R inherits names R after it, so that the field is R's:
// `json::field<&R::title, R>("title", json::optional)`; two records that
// share fields keep them once, in a base, and each declares its own keys.
//
// Presence rules:
//   required   the key must be there (null is refused unless the type takes it)
//   optional   a std::optional member: a missing key or null is none; in the
//              array form its element is needed like a required one
//   defaulted  a missing key (or a missing array element) leaves the member's
//              initial value; null is refused unless the member is a
//              std::optional (the defaulted-optional field)
// A record whose every field is `defaulted` reads {} and [] as the all-default
// record and never fails for a missing key. Read from a parsed value, such a
// record is also what the profile records need: keys are visited in the
// value's byte order, short arrays take defaults, long arrays fail with
// "fewer elements in array" after the record's own positions were read.
//
// Enumerations (an enum class whose values are 0..N-1 in declared order):
//   constexpr auto json_declaration(json::tag<FreezeState>) {
//     return json::enumeration<FreezeState>("FreezeState", "frozen", "interrupted", "rejected", "accepted");
//   }
// Tagged unions on "kind": a struct derived from std::variant of records
// (declared like any record; their names are the variant names), with
//   struct SimActivity : std::variant<ExternalChange, ConflictResolved> { using variant::variant; };
//   constexpr auto json_declaration(json::tag<SimActivity>) {
//     return json::tagged_union<SimActivity>("SimActivity", "kind",
//         json::alternative<ExternalChange>("external_change"),
//         json::alternative<ConflictResolved>("conflict_resolved"));
//   }
// The tag is written first; when reading it may come anywhere, and the array
// form is the tag followed by the variant's fields. A tag text that names no
// alternative fails with "unknown variant", unless the last alternative is
// the catch-all, an empty record declared with
//   json::fallback_alternative<UnknownActivity>("other")
// Then any other text (also "other" itself, or a known tag in other letter
// case) reads as that record: the object's other members are dropped
// whatever they hold, the array form is the tag alone, and it is written as
// {"kind":"other"} whatever tag it was read from.
//
// Reading never throws and yields nothing on failure: the result is the whole
// record or a JsonReadError. From text, the error carries the line and column
// and displays as "<message> at line L column C"; from a parsed value it has
// no position. From text a repeated declared key fails; from a parsed value
// (command arguments) the value already holds the last occurrence.
//
// Thread safety: everything here is a pure function of its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "records/json/detail/descriptor.hpp"

namespace varnex::json {

// --- declarations -------------------------------------------------------------

struct FieldRule {
  detail::Presence presence = detail::Presence::required;
  bool omit_absent = false;
  bool usize = false;
};
struct FieldModifier {
  bool omit_absent = false;
  bool usize = false;
};
constexpr FieldRule operator|(FieldRule rule, FieldModifier m) {
  rule.omit_absent = rule.omit_absent || m.omit_absent;
  rule.usize = rule.usize || m.usize;
  return rule;
}

inline constexpr FieldRule required{detail::Presence::required};
inline constexpr FieldRule optional{detail::Presence::optional};
inline constexpr FieldRule defaulted{detail::Presence::defaulted};
// Writing: an absent optional value leaves its key out instead of null.
inline constexpr FieldModifier omit_absent{.omit_absent = true};
// An unsigned machine-word field ("usize" in failure texts).
inline constexpr FieldModifier as_usize{.usize = true};

template <class R>
struct Field {
  detail::FieldDecl decl;
};

template <auto Member, class R = typename detail::member_pointer<decltype(Member)>::record>
consteval auto field(std::string_view key, FieldRule rule) {
  using MP = detail::member_pointer<decltype(Member)>;
  static_assert(std::is_base_of_v<typename MP::record, R>, "a field is a member of its record or of a base of it");
  using U = typename MP::value;
  const detail::Type* type = &detail::TypeOf<U>::value;
  if (rule.usize) {
    if constexpr (!std::is_same_v<U, std::uint64_t>) detail::as_usize_needs_a_std_uint64_t_member();
    type = &detail::usize_type;
  }
  if constexpr (detail::is_optional_v<U>) {
    if (rule.presence == detail::Presence::required) {
      detail::a_std_optional_member_is_optional_or_defaulted_not_required();
    }
  } else {
    if (rule.presence == detail::Presence::optional) detail::optional_presence_needs_a_std_optional_member();
    if (rule.omit_absent) detail::omit_absent_needs_a_std_optional_member();
  }
  return Field<R>{detail::FieldDecl{key, type, &detail::access_member<Member, R>, rule.presence, rule.omit_absent}};
}

template <class R, class... F>
  requires(std::is_same_v<F, Field<R>> && ...)
consteval auto record(std::string_view name, F... fields) {
  detail::RecordTable<R, sizeof...(F)> table{name, {fields.decl...}};
  if (sizeof...(F) > 64) detail::a_record_has_at_most_64_fields();
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    for (std::size_t j = i + 1; j < table.fields.size(); ++j) {
      if (table.fields[i].key == table.fields[j].key) detail::a_record_declares_each_key_once();
    }
  }
  return table;
}

// A record whose type errors name its length too: a value that is no object
// or array fails with "expected struct Receipt with 11 elements" instead of
// "expected struct Receipt". Kept for the records whose readers have always
// been given that text; its array-length errors are the same either way.
//   return json::length_in_type_errors(json::record<R>("Receipt", ...));
template <class R, std::size_t N>
consteval auto length_in_type_errors(detail::RecordTable<R, N> table) {
  table.length_in_type_errors = true;
  return table;
}

template <class E, class... S>
consteval auto enumeration(std::string_view name, S... texts) {
  static_assert(std::is_enum_v<E> && sizeof...(S) > 0);
  detail::EnumTable<E, sizeof...(S)> table{name, {std::string_view(texts)...}};
  for (std::size_t i = 0; i < table.texts.size(); ++i) {
    for (std::size_t j = i + 1; j < table.texts.size(); ++j) {
      if (table.texts[i] == table.texts[j]) detail::an_enumeration_declares_each_text_once();
    }
  }
  return table;
}

template <class A>
struct Alternative {
  std::string_view tag;
  bool fallback = false;
};
template <class A>
consteval Alternative<A> alternative(std::string_view tag) {
  return {tag};
}
// The catch-all: read for any tag text naming no other alternative, written
// with its own tag. A record without fields, last in the union.
template <class A>
consteval Alternative<A> fallback_alternative(std::string_view tag) {
  if (detail::TypeOf<A>::value.record->count != 0) detail::a_fallback_alternative_is_a_record_without_fields();
  return {tag, true};
}

template <class U, class... A>
consteval auto tagged_union(std::string_view name, std::string_view tag_key, Alternative<A>... alts) {
  static_assert(std::is_same_v<detail::variant_base<U>, std::variant<A...>>,
                "alternatives must list the variant's types in order");
  detail::UnionTable<U, sizeof...(A)> table{
      name, tag_key, {detail::AltDecl{alts.tag, detail::TypeOf<A>::value.record, alts.fallback}...}};
  for (std::size_t i = 0; i < table.alts.size(); ++i) {
    if (table.alts[i].fallback && i + 1 != table.alts.size()) detail::a_fallback_alternative_comes_last();
    for (std::size_t j = i + 1; j < table.alts.size(); ++j) {
      if (table.alts[i].tag == table.alts[j].tag) detail::a_union_declares_each_tag_once();
    }
  }
  return table;
}

// --- reading -------------------------------------------------------------------

struct JsonPosition {
  std::size_t line = 0;    // from 1
  std::size_t column = 0;  // bytes from the start of the line
  bool operator==(const JsonPosition&) const = default;
};

struct JsonReadError {
  std::string message;
  std::optional<JsonPosition> position;  // only when read from text

  // The message, and for text input " at line {} column {}".
  std::string display() const;
  bool operator==(const JsonReadError&) const = default;
};

namespace detail {
std::optional<JsonReadError> read_text(std::string_view text, const Type& type, void* out);
std::optional<JsonReadError> read_value(const nlohmann::json& value, const Type& type, void* out, bool may_move);
}  // namespace detail

template <class T>
constexpr const detail::Type& type_of() {
  return detail::TypeOf<T>::value;
}

// From JSON text: the whole text is one value, only whitespace may follow.
template <class T>
std::expected<T, JsonReadError> read_json(std::string_view text) {
  T out{};
  if (auto error = detail::read_text(text, type_of<T>(), &out)) return std::unexpected(std::move(*error));
  return out;
}

// From a parsed value. Given an rvalue, texts and free values are moved out.
template <class T, class V>
  requires std::is_same_v<std::remove_cvref_t<V>, nlohmann::json>
std::expected<T, JsonReadError> read_json(V&& value) {
  T out{};
  constexpr bool may_move = !std::is_lvalue_reference_v<V> && !std::is_const_v<std::remove_reference_t<V>>;
  if (auto error = detail::read_value(value, type_of<T>(), &out, may_move)) {
    return std::unexpected(std::move(*error));
  }
  return out;
}

// A free JSON value from text (repeated keys: the last one wins).
inline std::expected<nlohmann::json, JsonReadError> read_json_value(std::string_view text) {
  return read_json<nlohmann::json>(text);
}

// The converter form the command rows take: the reader's display text as the
// failure detail.
template <class T>
std::expected<T, std::string> read_argument(const nlohmann::json& value) {
  auto read = read_json<T>(value);
  if (!read) return std::unexpected(read.error().display());
  return std::move(*read);
}

// --- writing -------------------------------------------------------------------

enum class Style : std::uint8_t { compact, indented };

// The bytes `text` takes as a JSON string as the writer writes it, the
// quotes included: two for " and \\ and for the controls with a letter of
// their own (\\b \\t \\n \\f \\r), six for any other control (\\u00XX),
// one for every other byte. A pass over eight bytes at a time.
std::uint64_t json_string_bytes(std::string_view text);

// `text` escaped as the writer escapes a string, without the quotes. Only
// ASCII bytes are escaped, each on its own, so a long text may be written a
// piece at a time, a piece ending anywhere (inside a character too).
void append_json_string_piece(std::string& out, std::string_view text);

// One output: made empty, given one top-level value, its text taken whole.
// The structural calls are public so a writer can place a record inside a
// larger hand-built object; separators and indentation are handled here.
class JsonWriter {
 public:
  explicit JsonWriter(Style style = Style::compact) : style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void null();
  void boolean(bool value);
  void unsigned_number(std::uint64_t value);
  void signed_number(std::int64_t value);
  void float_number(double value);
  void string(std::string_view value);

  Style style() const { return style_; }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  Style style_;
  std::uint32_t depth_ = 0;
  bool first_ = true;
  bool after_key_ = false;
};

namespace detail {
void write(JsonWriter& writer, const Type& type, const void* value);
void build_value(nlohmann::json& out, const Type& type, const void* value);
}  // namespace detail

template <class T>
void write_json(JsonWriter& writer, const T& value) {
  detail::write(writer, type_of<T>(), &value);
}

// Compact: command results, event payloads, request bodies.
template <class T>
std::string to_json_text(const T& value) {
  JsonWriter writer(Style::compact);
  write_json(writer, value);
  return writer.take();
}

// Indented by two spaces, no line feed after the last bracket: state files.
template <class T>
std::string to_indented_json_text(const T& value) {
  JsonWriter writer(Style::indented);
  write_json(writer, value);
  return writer.take();
}

// A log line: the compact text and one line feed.
template <class T>
std::string to_json_line(const T& value) {
  std::string line = to_json_text(value);
  line.push_back('\n');
  return line;
}

// A free JSON value built from a record (keys then sort in byte order).
// Absent optional fields follow the same null-or-omit rule as writing.
template <class T>
nlohmann::json to_json_value(const T& value) {
  nlohmann::json out;
  detail::build_value(out, type_of<T>(), &value);
  return out;
}

// A command result as JSON text for the page: the compact form of whatever the
// body returned (a record, a list of records, an optional record as null when
// absent, a text as a JSON string, a number, a flag, a free value).
template <class T>
concept Writable = requires { detail::TypeOf<T>::value; };

struct WriteResult {
  template <Writable T>
  std::string operator()(const T& value) const {
    return to_json_text(value);
  }
};

// A declared enumeration's text for a value, and the value of an exact text.
template <class E>
  requires std::is_enum_v<E>
constexpr std::string_view enum_text(E value) {
  const auto& texts = detail::table_of<E>.texts;
  const auto index = static_cast<std::size_t>(value);
  return index < texts.size() ? texts[index] : std::string_view();
}
template <class E>
  requires std::is_enum_v<E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
  const auto& texts = detail::table_of<E>.texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace varnex::json
