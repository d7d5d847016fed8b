// Records used only by the layer's own tests: one field of every value type,
// a nested optional record, an every-field-default record, and enumerations
// of one and two values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/argument_records.hpp"
#include "records/enums.hpp"
#include "records/json/json.hpp"

namespace varnex::testing_records {

// The smallest possible enumeration, for the edge case of a single allowed name.
enum class One : std::uint8_t { only };
constexpr auto json_declaration(json::tag<One>) { return json::enumeration<One>("One", "only"); }

enum class Two : std::uint8_t { yes, no };
// The names are passed without their enumerators, so they have to follow the order of the values:
// "yes" for 0, "no" for 1.
constexpr auto json_declaration(json::tag<Two>) { return json::enumeration<Two>("Two", "yes", "no"); }

struct Inner {
  std::string name;
  bool operator==(const Inner&) const = default;
};
// Found through its argument: json::tag<Inner> makes the compiler search the namespace of Inner,
// so the declaration has to stay in the same namespace as the record.
constexpr auto json_declaration(json::tag<Inner>) {
  return json::record<Inner>("Inner", json::field<&Inner::name>("name", json::required));
}

struct Kinds {
  std::string text;
  std::uint64_t big = 0;
  std::uint32_t small = 0;
  std::int64_t signed_value = 0;
  bool flag = false;
  // Holds whatever JSON value comes in, without a declared shape.
  nlohmann::json free;
  std::optional<Inner> inner;
  std::vector<std::string> names;
  std::map<std::string, std::uint64_t> counts;
  FreezeState state = FreezeState::frozen;
  std::optional<std::string> gone;
  bool operator==(const Kinds&) const = default;
};
// The order of the fields here is the order in which they are written, and it need not match the
// struct. The key "signed-value" differs from its member's name, so the two cannot be mixed up
// unnoticed.
constexpr auto json_declaration(json::tag<Kinds>) {
  using R = Kinds;
  // The optional fields differ in writing: an absent `inner` is written as null, while an absent
  // `gone` leaves out its key because of omit_absent.
  return json::record<R>("Kinds",
                         json::field<&R::text>("text", json::required),
                         json::field<&R::big>("big", json::required),
                         json::field<&R::small>("small", json::required),
                         json::field<&R::signed_value>("signed-value", json::required),
                         json::field<&R::flag>("flag", json::required),
                         json::field<&R::free>("free", json::required),
                         json::field<&R::inner>("inner", json::optional),
                         json::field<&R::names>("names", json::required),
                         json::field<&R::counts>("counts", json::required),
                         json::field<&R::state>("state", json::required),
                         json::field<&R::gone>("gone", json::optional | json::omit_absent));
}

// Every field defaulted: the shape of the profile records.
struct Defaults {
  // None of the members is needed in the input, so an empty object is a valid record.
  std::string title;
  std::uint32_t count = 0;
  bool shown = false;
  std::optional<std::string> note;
  std::vector<Inner> items;
  Inner inner;
};
constexpr auto json_declaration(json::tag<Defaults>) {
  using R = Defaults;
  // `inner` may be missing as a whole, but Inner's own `name` is still required once an inner
  // object is given.
  return json::record<R>("Defaults",
                         json::field<&R::title>("title", json::defaulted),
                         json::field<&R::count>("count", json::defaulted),
                         json::field<&R::shown>("shown", json::defaulted),
                         json::field<&R::note>("note", json::defaulted),
                         json::field<&R::items>("items", json::defaulted),
                         json::field<&R::inner>("inner", json::defaulted));
}

// A hash map: written in its own order.
struct Unordered {
  // The iteration order of a hash map is unspecified, so a test with more than one entry should
  // not rely on a fixed text.
  std::unordered_map<std::string, std::string> drafts;
};
constexpr auto json_declaration(json::tag<Unordered>) {
  return json::record<Unordered>("Unordered", json::field<&Unordered::drafts>("drafts", json::required));
}

// A tagged union whose last alternative is the catch-all for unknown tags.
struct Circle {
  std::uint32_t radius = 0;
  bool operator==(const Circle&) const = default;
};
constexpr auto json_declaration(json::tag<Circle>) {
  return json::record<Circle>("Circle", json::field<&Circle::radius>("radius", json::required));
}
// Has no members, so what came with an unknown tag is lost: {"kind":"square","side":1} reads as
// this type and is written back as {"kind":"other"}.
struct UnknownShape {
  bool operator==(const UnknownShape&) const = default;
};
constexpr auto json_declaration(json::tag<UnknownShape>) { return json::record<UnknownShape>("Unknown"); }
// A type of its own and not an alias, so that it can carry its own declaration. The inherited
// constructors let a Circle or an UnknownShape be assigned directly; a default Shape holds the
// first alternative, a Circle with radius 0.
struct Shape : std::variant<Circle, UnknownShape> {
  using variant::variant;
};
// The tag is written ahead of the alternative's own fields, as in {"kind":"circle","radius":2},
// and may stand anywhere in an object that is read.
constexpr auto json_declaration(json::tag<Shape>) {
  return json::tagged_union<Shape>("Shape", "kind",
                                   json::alternative<Circle>("circle"),
                                   json::fallback_alternative<UnknownShape>("other"));
}

// A record declared to name its length in type errors, and one holding it.
struct Counted {
  std::string name;
  std::uint64_t count = 0;
};
// The wrapper changes the expected part of a type error from "struct Counted" to "struct Counted
// with 2 elements".
constexpr auto json_declaration(json::tag<Counted>) {
  using R = Counted;
  return json::length_in_type_errors(json::record<R>("Counted",
                                                     json::field<&R::name>("name", json::required),
                                                     json::field<&R::count>("count", json::required)));
}
// Puts a Counted inside a list next to a plain Inner, so that a test can see the longer name stay
// with the one record.
struct HoldsCounted {
  std::vector<Counted> items;
  Inner inner;
};
constexpr auto json_declaration(json::tag<HoldsCounted>) {
  using R = HoldsCounted;
  return json::record<R>("HoldsCounted",
                         json::field<&R::items>("items", json::required),
                         json::field<&R::inner>("inner", json::required));
}

// The display text of a read from text, or "ok".
template <class T>
std::string text_result(std::string_view text) {
  auto read = json::read_json<T>(text);
  return read ? "ok" : read.error().display();
}

// Takes a value that is already parsed, so there is no position to report and the result is the
// bare message. Expectations shared with text_result have to allow for that.
template <class T>
std::string value_result(const nlohmann::json& value) {
  auto read = json::read_json<T>(value);
  return read ? "ok" : read.error().display();
}

}  // namespace varnex::testing_records
