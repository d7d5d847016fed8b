// Shared by the readers and the writer of records/json/: failure texts, the
// description of a found value, number and string forms. Not for use outside
// records/json/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json/json.hpp"

namespace varnex::json::detail {

// A failed read inside the layer; the entry points turn it into JsonReadError.
struct Failure {
  std::string message;
};

[[noreturn]] void fail(std::string message);

// How a found value is named in "invalid type: {found}, expected {type}".
std::string describe(const nlohmann::json& value);
std::string describe_unsigned(std::uint64_t v);
std::string describe_signed(std::int64_t v);
std::string describe_float(double v);
std::string describe_string(std::string_view s);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_variant(std::string_view text, const std::string_view* names, std::size_t count);
// The alternative a union's tag text names, else its catch-all; without one,
// fails with unknown variant.
std::size_t find_alternative(const UnionDecl& decl, std::string_view text);

// "struct WriteRequest" or, for a tagged union's variant,
// "struct variant SimActivity::ExternalChange".
std::string struct_text(const RecordDecl& record, const UnionDecl* within);
// "struct WriteRequest with 3 elements".
std::string length_text(const RecordDecl& record, const UnionDecl* within);
// What a value of another type is told a record expected: its struct text,
// or its length text when the record is declared so.
std::string type_error_text(const RecordDecl& record, const UnionDecl* within);
// The expected-type text of a value type outside the record kinds.
std::string_view type_text(const Type& type);

// Integer range checks shared by both readers; a value out of range fails
// with invalid value, naming the integer.
void store_unsigned(const Type& type, std::uint64_t v, void* out);
void store_signed(const Type& type, std::int64_t v, void* out);

int find_field(const RecordDecl& record, std::string_view key, std::size_t hint);
int find_text(const std::string_view* texts, std::size_t count, std::string_view text);

// The members of an object gathered from text for a tagged union, in text
// order, repeated keys kept.
using Members = std::vector<std::pair<std::string, nlohmann::json>>;

// Reading from a parsed value (value_reader.cpp); throws Failure.
void read_from_value(const nlohmann::json& value, const Type& type, void* out, bool may_move);
// The variant of a tagged union named by its tag, from the other members of
// its object or the elements after the tag.
void read_variant_members(Members& members, const UnionDecl& decl, std::size_t alt, void* out);
void read_variant_elements(std::vector<nlohmann::json>& elements, const UnionDecl& decl, std::size_t alt,
                           void* out);

// Writer pieces.
void append_escaped(std::string& out, std::string_view text);
void append_float(std::string& out, double v);  // shortest round trip, "100.0", "1e300"

}  // namespace varnex::json::detail
