// Argument readers of the command rows: one per kind, each reading one key
// of the call's payload (or, for `app`, the calling window's handle). A
// failure is the reader's detail text; the row turns it into
// "invalid args `{key}` for command `{name}`: {detail}".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/app_handle.hpp"
#include "util/echo_cut.hpp"
#include "command/command_reply.hpp"
#include "command/command_table.hpp"
#include "records/json/json.hpp"

namespace varnex::args {

template <typename T>
using Read = std::expected<T, std::string>;

struct ReadContext {
  std::string_view command;
  const CommandPayload& payload;
  AppHandle& app;
};

// The value under `key`: nullptr when the key is absent (a payload that is not
// an object has no keys); the bytes-payload detail for a raw payload.
Read<const nlohmann::json*> lookup(const ReadContext& context, std::string_view key);
std::string missing_key_detail(std::string_view command, std::string_view key);


// The record layer's nesting limit, for argument trees too: deeper input is
// refused before anything copies (or walks it recursively).
inline constexpr std::size_t kNestingLimit = 128;
// Whether `value` nests at most `limit` arrays and objects; walks without
// recursion.
bool nesting_within(const nlohmann::json& value, std::size_t limit = kNestingLimit);
// The argument failure for a call whose arguments nest too deep.
std::string too_deep_detail(std::string_view command);

// Details in the form the page shows: "invalid type: null, expected a string",
// "invalid value: integer `-1`, expected u64".
std::string describe_value(const nlohmann::json& found);  // "null", "integer `5`", "string \"x\"", "map", …
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_value(const nlohmann::json& found, std::string_view expected);

// Conversions of a present value, shared with the record readers.
Read<std::string> to_text(const nlohmann::json& value);
Read<bool> to_flag(const nlohmann::json& value);
Read<std::uint64_t> to_count(const nlohmann::json& value);
Read<std::vector<std::string>> to_text_list(const nlohmann::json& value);
Read<std::map<std::string, std::string>> to_text_object(const nlohmann::json& value);
Read<nlohmann::json> to_json_value(const nlohmann::json& value);

// An array whose items all convert; the first item that does not is the failure.
template <typename T, typename Convert>
Read<std::vector<T>> to_list_of(const nlohmann::json& value, const Convert& convert) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto one = convert(item);
    if (!one) return std::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
  }
  return out;
}

// "invalid args `{key}` for command `{command}`: {detail}", the one text of
// an argument that cannot be read, for the core's commands and the shell's.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);

// The failure value of an argument that cannot be read.
CommandReply argument_failure(std::string_view key, std::string_view command, std::string_view detail);

template <typename T>
using Converter = std::function<Read<T>(const nlohmann::json&)>;

// Absent (and, unless null is a value of the kind, null) is a failure.
template <typename T>
struct Required {
  using value_type = T;
  std::string key;
  std::string kind;
  Converter<T> convert;

  ArgumentSpec spec() const { return {key, kind}; }
  Read<T> read(const ReadContext& context) const {
    auto found = lookup(context, key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found == nullptr) return std::unexpected(missing_key_detail(context.command, key));
    return convert(**found);
  }
};

// Absent or null reads as none.
template <typename T>
struct Optional {
  using value_type = std::optional<T>;
  std::string key;
  std::string kind;
  Converter<T> convert;

  ArgumentSpec spec() const { return {key, kind}; }
  Read<std::optional<T>> read(const ReadContext& context) const {
    auto found = lookup(context, key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
    auto value = convert(**found);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<T>(std::move(*value));
  }
};

// The calling window's application handle; never read from the payload.
struct App {
  using value_type = std::reference_wrapper<AppHandle>;
  std::string key = "app";

  ArgumentSpec spec() const { return {key, "app"}; }
  Read<value_type> read(const ReadContext& context) const { return std::ref(context.app); }
};

inline Required<std::string> text(std::string key) { return {std::move(key), "text", to_text}; }
inline Optional<std::string> optional_text(std::string key) { return {std::move(key), "optional text", to_text}; }
inline Required<bool> flag(std::string key) { return {std::move(key), "flag", to_flag}; }
inline Optional<bool> optional_flag(std::string key) { return {std::move(key), "optional flag", to_flag}; }
inline Required<std::uint64_t> count(std::string key) { return {std::move(key), "count", to_count}; }
inline Required<std::vector<std::string>> text_list(std::string key) {
  return {std::move(key), "list of texts", to_text_list};
}
inline Required<std::map<std::string, std::string>> text_object(std::string key) {
  return {std::move(key), "object of texts", to_text_object};
}
// Any JSON value, passed on unchanged; a present null is the value null.
inline Required<nlohmann::json> json_value(std::string key) { return {std::move(key), "JSON value", to_json_value}; }
inline Optional<nlohmann::json> optional_json_value(std::string key) {
  return {std::move(key), "optional JSON value", to_json_value};
}
inline App app() { return {}; }

// A record read by its reader (null and absent fail like any other value the
// reader refuses), or an array of such records. Without a reader, the
// record's JSON declaration reads it.
template <typename R>
Required<R> record(std::string key, Converter<R> reader) {
  return {std::move(key), "record", std::move(reader)};
}
template <typename R>
Required<std::vector<R>> record_list(std::string key, Converter<R> reader) {
  return {std::move(key), "list of records",
          [reader = std::move(reader)](const nlohmann::json& value) { return to_list_of<R>(value, reader); }};
}

template <typename R>
Required<R> record(std::string key) {
  return record<R>(std::move(key), json::read_argument<R>);
}
template <typename R>
Required<std::vector<R>> record_list(std::string key) {
  return record_list<R>(std::move(key), json::read_argument<R>);
}

}  // namespace varnex::args
