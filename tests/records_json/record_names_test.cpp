/*
 * Checks how a record is named when something of the wrong type stands in its place. Each case
 * runs one input through the text reader and through the parsed-value reader and expects the same
 * message from both. Counted adds its number of elements to its name, while Inner and HoldsCounted
 * do not, even when they stand beside it or around it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"

namespace varnex::testing_records {
namespace {

// The message alone: the text reader adds a position, the value reader none.
template <class T>
std::string message_from_text(const std::string& text) {
  auto read = json::read_json<T>(text);
  return read ? "ok" : read.error().message;
}
template <class T>
std::string message_from_value(const std::string& text) {
  // The library's parse throws on malformed text, so the inputs of the shared cases have to be
  // valid JSON.
  auto read = json::read_json<T>(nlohmann::json::parse(text));
  return read ? "ok" : read.error().message;
}

// Plain function pointers let cases for different record types share one table, as the type is
// already fixed in each template instance.
struct NameCase {
  std::string (*from_text)(const std::string&);
  std::string (*from_value)(const std::string&);
  std::string input;
  std::string expected;
};

TEST(RecordNames, ARecordDeclaredWithItsLengthNamesItInTypeErrorsOnly) {
  const auto counted_text = &message_from_text<Counted>;
  const auto counted_value = &message_from_value<Counted>;
  const auto holder_text = &message_from_text<HoldsCounted>;
  const auto holder_value = &message_from_value<HoldsCounted>;
  // With ["a","b"] the length is right, so the error moves on to the second element, which should
  // be the count.
  const std::vector<NameCase> cases = {
      {counted_text, counted_value, "5", "invalid type: integer `5`, expected struct Counted with 2 elements"},
      {counted_text, counted_value, "null", "invalid type: null, expected struct Counted with 2 elements"},
      {counted_text, counted_value, R"("x")", R"(invalid type: string "x", expected struct Counted with 2 elements)"},
      {counted_text, counted_value, "true", "invalid type: boolean `true`, expected struct Counted with 2 elements"},
      // the length text of a short array is the same for every record
      {counted_text, counted_value, R"(["a"])", "invalid length 1, expected struct Counted with 2 elements"},
      {counted_text, counted_value, R"(["a","b"])", R"(invalid type: string "b", expected u64)"},
      {counted_text, counted_value, R"({"name":"a","count":1})", "ok"},
      // held by another record, it is named the same; its holder and siblings are not
      {holder_text, holder_value, R"({"items":[{"name":"a","count":1},7],"inner":{"name":"n"}})",
       "invalid type: integer `7`, expected struct Counted with 2 elements"},
      {holder_text, holder_value, R"({"items":[],"inner":7})", "invalid type: integer `7`, expected struct Inner"},
      {holder_text, holder_value, "7", "invalid type: integer `7`, expected struct HoldsCounted"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.from_text(c.input), c.expected) << "from text: " << c.input;
    EXPECT_EQ(c.from_value(c.input), c.expected) << "from a value: " << c.input;
  }
}

}  // namespace
}  // namespace varnex::testing_records
