/*
 * Turns a command call's JSON arguments into typed values, or into the detail text that says why
 * one was refused. A reader gets its value from `lookup`, then hands it to a `to_*` conversion,
 * which tests the JSON type before it extracts anything. A mismatch becomes text through
 * `invalid_type` or `invalid_value`, both built on `describe_value`. The row then passes that text
 * to `argument_failure`, which adds the key and the command name. The functions share no state,
 * and refusals travel as `std::unexpected`, not as exceptions.
 */
#include "command/command_args.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

namespace varnex::args {
namespace {

// Text as the page reads it in a detail: quoted, with quotes, backslashes
// and control characters escaped.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// A fraction always shows its decimal point, so 2.0 is not mistaken for an
// integer in the detail.
std::string float_text(double d) {
  std::string s = fmt::format("{}", d);
  // The letters catch exponents, `nan` and `inf`, which must not get a suffix: 2.0 formats as `2`
  // and becomes `2.0`, but `1e+20` stays as it is.
  if (s.find_first_of(".eEna") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

bool nesting_within(const nlohmann::json& value, std::size_t limit) {
  // Each entry pairs a value with the number of containers around it, so the root starts at 0.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [at, depth] = pending.back();
    pending.pop_back();
    if (!at->is_structured()) continue;
    // Only containers count, scalars were skipped above. With limit 1, `[1]` passes, but in
    // `[[1]]` the inner array has depth 1, and 1 + 1 > 1 refuses it.
    if (depth + 1 > limit) return false;
    for (const auto& child : *at) pending.emplace_back(&child, depth + 1);
  }
  return true;
}

std::string too_deep_detail(std::string_view command) {
  return fmt::format("invalid args for command `{}`: arrays and objects nested deeper than {} levels",
                     echo_cut(command), kNestingLimit);
}

std::string missing_key_detail(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

Read<const nlohmann::json*> lookup(const ReadContext& context, std::string_view key) {
  // Checked before absence, so a bytes payload fails optional readers too instead of reading as
  // none.
  if (std::holds_alternative<RawBytes>(context.payload)) {
    return std::unexpected(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                       context.command, key));
  }
  const auto& payload = std::get<nlohmann::json>(context.payload);
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(key);
  if (it == payload.end()) return nullptr;
  // Points into the call's payload, so it is valid only while that payload lives and stays
  // unmodified.
  return &*it;
}

std::string describe_value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null: return "null";
    case T::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    // Read as unsigned, since values above the int64 maximum would print as negative through the
    // signed case.
    case T::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case T::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case T::number_float: return fmt::format("floating point `{}`", float_text(v.get<double>()));
    case T::string: return "string " + quoted(echo_cut(v.get_ref<const std::string&>()));
    case T::array: return "sequence";
    case T::object: return "map";
    case T::binary: return "byte array";
    case T::discarded: break;
  }
  return "value";
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_value(found), expected);
}

std::string invalid_value(const nlohmann::json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_value(found), expected);
}

Read<std::string> to_text(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Read<bool> to_flag(const nlohmann::json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Read<std::uint64_t> to_count(const nlohmann::json& value) {
  // Must come first: `is_number_integer` also holds for unsigned numbers, and 2^63 read as int64
  // would turn negative and be refused. Floats match neither test, so 5.0 is an invalid type.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    // Parsed text keeps non-negative integers unsigned; a signed one that is
    // not negative comes from a value built in code.
    auto n = value.get<std::int64_t>();
    if (n < 0) return std::unexpected(invalid_value(value, "u64"));
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(invalid_type(value, "u64"));
}

Read<std::vector<std::string>> to_text_list(const nlohmann::json& value) {
  return to_list_of<std::string>(value, to_text);
}

Read<std::map<std::string, std::string>> to_text_object(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& [key, item] : value.items()) {
    auto text = to_text(item);
    // One bad item refuses the whole map; the detail describes the value but not its key.
    if (!text) return std::unexpected(std::move(text.error()));
    out.emplace(key, std::move(*text));
  }
  return out;
}

Read<nlohmann::json> to_json_value(const nlohmann::json& value) { return value; }

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

CommandReply argument_failure(std::string_view key, std::string_view command, std::string_view detail) {
  return CommandReply::failure_text(invalid_args_text(key, command, detail));
}

}  // namespace varnex::args
