// The compile-time descriptors behind record declarations. Every declared
// type becomes one constant `Type` in read-only data; the readers and the
// writer in records/json/*.cpp walk these descriptors, so no record gets a
// reader or writer compiled of its own. Only the small member and container
// accessors below are instantiated per type.
//
// Nothing here is meant to be used directly: record headers use the builders
// of records/json/json.hpp (`field`, `record`, `enumeration`, `tagged_union`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnex::json {

// The argument type through which a record's declaration is found:
// `constexpr auto json_declaration(json::tag<MyRecord>)` beside the record.
template <class T>
struct tag {
  using type = T;
};

namespace detail {

enum class Kind : std::uint8_t {
  text,
  u64,
  usize,
  u32,
  i64,
  flag,
  free,
  optional,
  list,
  map,
  enumeration,
  record,
  tagged,
};

enum class Presence : std::uint8_t { required, optional, defaulted };

struct Type;

struct FieldDecl {
  std::string_view key;
  const Type* type = nullptr;
  void* (*member)(void* record) = nullptr;
  Presence presence = Presence::required;
  bool omit_absent = false;
};

struct RecordDecl {
  std::string_view name;
  const FieldDecl* fields = nullptr;
  std::size_t count = 0;
  bool length_in_type_errors = false;  // "expected struct R with N elements" for a value of another type
};

struct EnumDecl {
  std::string_view name;
  const std::string_view* texts = nullptr;
  std::size_t count = 0;
  std::size_t (*get)(const void*) = nullptr;
  void (*set)(void*, std::size_t) = nullptr;
};

struct AltDecl {
  std::string_view tag;
  const RecordDecl* record = nullptr;
  bool fallback = false;  // chosen for every tag text no other alternative names
};

struct UnionDecl {
  std::string_view name;
  std::string_view tag_key;
  const AltDecl* alts = nullptr;
  std::size_t count = 0;
  std::size_t (*index)(const void*) = nullptr;
  void* (*emplace)(void*, std::size_t) = nullptr;
  const void* (*get)(const void*) = nullptr;
};

using MapVisit = void (*)(void* context, const std::string& key, const void* value);

struct Type {
  Kind kind = Kind::text;
  const Type* element = nullptr;  // optional, list, map
  const RecordDecl* record = nullptr;
  const EnumDecl* enumeration = nullptr;
  const UnionDecl* tagged = nullptr;
  void* (*add)(void*) = nullptr;                      // optional: emplace; list: append
  void* (*add_key)(void*, std::string&&) = nullptr;   // map: the (reset) value of a key
  const void* (*get)(const void*, std::size_t) = nullptr;  // optional: value or nullptr; list: item
  std::size_t (*size)(const void*) = nullptr;
  void (*clear)(void*) = nullptr;
  void (*each)(const void*, MapVisit, void*) = nullptr;  // map: entries in the map's own order
};

template <class T>
struct TypeOf;

template <class T>
concept Declared = requires { json_declaration(tag<T>{}); };

template <>
struct TypeOf<std::string> {
  static constexpr Type value{.kind = Kind::text};
};
template <>
struct TypeOf<std::uint64_t> {
  static constexpr Type value{.kind = Kind::u64};
};
template <>
struct TypeOf<std::uint32_t> {
  static constexpr Type value{.kind = Kind::u32};
};
template <>
struct TypeOf<std::int64_t> {
  static constexpr Type value{.kind = Kind::i64};
};
template <>
struct TypeOf<bool> {
  static constexpr Type value{.kind = Kind::flag};
};
template <>
struct TypeOf<nlohmann::json> {
  static constexpr Type value{.kind = Kind::free};
};
// An unsigned machine word: stored as std::uint64_t (std::size_t here),
// named "usize" in failure texts. Chosen per field with `as_usize`.
inline constexpr Type usize_type{.kind = Kind::usize};

template <class T>
void* optional_add(void* p) {
  return &static_cast<std::optional<T>*>(p)->emplace();
}
template <class T>
const void* optional_get(const void* p, std::size_t) {
  const auto& o = *static_cast<const std::optional<T>*>(p);
  return o ? &*o : nullptr;
}
template <class T>
std::size_t optional_size(const void* p) {
  return static_cast<const std::optional<T>*>(p)->has_value() ? 1 : 0;
}
template <class T>
void optional_clear(void* p) {
  static_cast<std::optional<T>*>(p)->reset();
}

template <class T>
struct TypeOf<std::optional<T>> {
  static constexpr Type value{.kind = Kind::optional,
                              .element = &TypeOf<T>::value,
                              .add = &optional_add<T>,
                              .get = &optional_get<T>,
                              .size = &optional_size<T>,
                              .clear = &optional_clear<T>};
};

template <class T>
void* list_add(void* p) {
  return &static_cast<std::vector<T>*>(p)->emplace_back();
}
template <class T>
const void* list_get(const void* p, std::size_t i) {
  return &(*static_cast<const std::vector<T>*>(p))[i];
}
template <class T>
std::size_t list_size(const void* p) {
  return static_cast<const std::vector<T>*>(p)->size();
}
template <class T>
void list_clear(void* p) {
  static_cast<std::vector<T>*>(p)->clear();
}

template <class T>
struct TypeOf<std::vector<T>> {
  static_assert(!std::is_same_v<T, bool>, "a list of flags is not addressable; use std::vector<char>");
  static constexpr Type value{.kind = Kind::list,
                              .element = &TypeOf<T>::value,
                              .add = &list_add<T>,
                              .get = &list_get<T>,
                              .size = &list_size<T>,
                              .clear = &list_clear<T>};
};

template <class M>
void* map_add_key(void* p, std::string&& key) {
  auto [it, inserted] = static_cast<M*>(p)->try_emplace(std::move(key));
  if (!inserted) it->second = typename M::mapped_type{};  // a repeated key: the last one wins
  return &it->second;
}
template <class M>
std::size_t map_size(const void* p) {
  return static_cast<const M*>(p)->size();
}
template <class M>
void map_clear(void* p) {
  static_cast<M*>(p)->clear();
}
template <class M>
void map_each(const void* p, MapVisit visit, void* context) {
  for (const auto& [k, v] : *static_cast<const M*>(p)) visit(context, k, &v);
}

template <class M>
inline constexpr Type map_type{.kind = Kind::map,
                               .element = &TypeOf<typename M::mapped_type>::value,
                               .add_key = &map_add_key<M>,
                               .size = &map_size<M>,
                               .clear = &map_clear<M>,
                               .each = &map_each<M>};

// Ordered maps keep their keys in ascending byte order (std::string compares
// as unsigned bytes); unordered maps are written in their own order.
template <class T>
struct TypeOf<std::map<std::string, T>> {
  static constexpr const Type& value = map_type<std::map<std::string, T>>;
};
template <class T>
struct TypeOf<std::unordered_map<std::string, T>> {
  static constexpr const Type& value = map_type<std::unordered_map<std::string, T>>;
};

// --- declared records, enumerations and tagged unions ----------------------

template <class T, std::size_t N>
struct RecordTable {
  std::string_view name;
  std::array<FieldDecl, N> fields;
  bool length_in_type_errors = false;
};

template <class T, std::size_t N>
struct EnumTable {
  std::string_view name;
  std::array<std::string_view, N> texts;
};

template <class T, std::size_t N>
struct UnionTable {
  std::string_view name;
  std::string_view tag_key;
  std::array<AltDecl, N> alts;
};

template <class T>
inline constexpr auto table_of = json_declaration(tag<T>{});

template <class T, class Table>
struct DeclaredType;

template <class T, std::size_t N>
struct DeclaredType<T, RecordTable<T, N>> {
  static constexpr RecordDecl decl{table_of<T>.name, table_of<T>.fields.data(), N,
                                   table_of<T>.length_in_type_errors};
  static constexpr Type value{.kind = Kind::record, .record = &decl};
};

template <class T>
std::size_t enum_get(const void* p) {
  return static_cast<std::size_t>(*static_cast<const T*>(p));
}
template <class T>
void enum_set(void* p, std::size_t i) {
  *static_cast<T*>(p) = static_cast<T>(i);
}

template <class T, std::size_t N>
struct DeclaredType<T, EnumTable<T, N>> {
  static constexpr EnumDecl decl{table_of<T>.name, table_of<T>.texts.data(), N, &enum_get<T>, &enum_set<T>};
  static constexpr Type value{.kind = Kind::enumeration, .enumeration = &decl};
};

template <class... A>
std::variant<A...>* as_variant(std::variant<A...>* v) {
  return v;
}
template <class T>
using variant_base = std::remove_pointer_t<decltype(as_variant(static_cast<T*>(nullptr)))>;

template <class T>
std::size_t union_index(const void* p) {
  return static_cast<const variant_base<T>*>(static_cast<const T*>(p))->index();
}
template <class T>
const void* union_get(const void* p) {
  return std::visit([](const auto& a) -> const void* { return &a; },
                    *static_cast<const variant_base<T>*>(static_cast<const T*>(p)));
}
template <class T, std::size_t I>
void* union_emplace_at(void* p) {
  return &static_cast<variant_base<T>*>(static_cast<T*>(p))->template emplace<I>();
}
template <class T, std::size_t... I>
constexpr std::array<void* (*)(void*), sizeof...(I)> union_emplacers(std::index_sequence<I...>) {
  return {&union_emplace_at<T, I>...};
}
template <class T>
inline constexpr auto union_emplace_table =
    union_emplacers<T>(std::make_index_sequence<std::variant_size_v<variant_base<T>>>());
template <class T>
void* union_emplace(void* p, std::size_t i) {
  return union_emplace_table<T>[i](p);
}

template <class T, std::size_t N>
struct DeclaredType<T, UnionTable<T, N>> {
  static constexpr UnionDecl decl{table_of<T>.name, table_of<T>.tag_key, table_of<T>.alts.data(), N,
                                  &union_index<T>,  &union_emplace<T>,     &union_get<T>};
  static constexpr Type value{.kind = Kind::tagged, .tagged = &decl};
};

template <Declared T>
struct TypeOf<T> : DeclaredType<T, std::remove_cvref_t<decltype(table_of<T>)>> {};

// --- builders' checks -------------------------------------------------------

template <class>
struct member_pointer;
template <class C, class U>
struct member_pointer<U C::*> {
  using record = C;
  using value = U;
};

// R is the declared record: the member's own class, or one derived from it.
template <auto M, class R>
void* access_member(void* r) {
  return &(static_cast<R*>(r)->*M);
}

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// Called only from consteval builders on a bad declaration: the name of the
// function is the compile error's message.
void optional_presence_needs_a_std_optional_member();
void a_std_optional_member_is_optional_or_defaulted_not_required();
void omit_absent_needs_a_std_optional_member();
void as_usize_needs_a_std_uint64_t_member();
void a_record_declares_each_key_once();
void a_record_has_at_most_64_fields();
void an_enumeration_declares_each_text_once();
void a_union_declares_each_tag_once();
void a_fallback_alternative_comes_last();
void a_fallback_alternative_is_a_record_without_fields();

}  // namespace detail
}  // namespace varnex::json
