// A union's catch-all alternative: unknown tags read as it, from text and
// from a parsed value alike, and the union's other rules stay as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"

namespace varnex::testing_records {
namespace {

using Json = nlohmann::json;

// What was read, written back compactly, or the failure's display text.
template <class T, class In>
std::string read_and_write(const In& input) {
  auto read = json::read_json<T>(input);
  return read ? json::to_json_text(*read) : read.error().display();
}

struct FallbackCase {
  std::string input;
  std::string expected;  // the written record, or the failure message
  std::string at;        // the position text a failure has when read from text
};

TEST(FallbackAlternative, UnknownTagsReadAsTheCatchAllFromTextAndValue) {
  const std::vector<FallbackCase> cases = {
      {R"({"radius":2,"kind":"circle"})", R"({"kind":"circle","radius":2})", ""},
      {R"(["circle",3])", R"({"kind":"circle","radius":3})", ""},
      {R"({"kind":"other"})", R"({"kind":"other"})", ""},
      {R"({"kind":"square","side":[1,{"x":null}]})", R"({"kind":"other"})", ""},
      // a known tag in other letter case names nothing; the known variant's
      // field, badly typed, is dropped with the rest
      {R"({"radius":"big","kind":"Circle"})", R"({"kind":"other"})", ""},
      {R"({"kind":"","radius":-1})", R"({"kind":"other"})", ""},
      {R"(["square"])", R"({"kind":"other"})", ""},
      {R"(["other"])", R"({"kind":"other"})", ""},
      {R"(["square","x"])", "invalid length 1, expected fewer elements in array", " at line 1 column 14"},
      {R"(["other",null,null])", "invalid length 2, expected fewer elements in array", " at line 1 column 19"},
      // the known variant's rules still hold
      {R"({"kind":"circle","radius":"x"})", "invalid type: string \"x\", expected u32", " at line 1 column 30"},
      {R"({"kind":"circle"})", "missing field `radius`", " at line 1 column 17"},
      // the tag's own rules are unchanged
      {R"({"radius":2})", "missing field `kind`", " at line 1 column 12"},
      {R"({"kind":7})", "invalid type: integer `7`, expected variant identifier", " at line 1 column 9"},
      {R"({"kind":null,"x":1})", "invalid type: null, expected variant identifier", " at line 1 column 12"},
      {R"([["square"]])", "invalid type: sequence, expected variant identifier", " at line 1 column 1"},
      {"[]", "missing field `kind`", " at line 1 column 2"},
      {R"("square")", "invalid type: string \"square\", expected internally tagged enum Shape", " at line 1 column 8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_and_write<Shape>(std::string_view(c.input)), c.expected + c.at) << c.input;
    EXPECT_EQ(read_and_write<Shape>(Json::parse(c.input)), c.expected) << c.input;
  }
}

// Cases only text can hold: repeated keys and members that are not valid.
TEST(FallbackAlternative, TextOnlyRulesStillHold) {
  const std::vector<FallbackCase> cases = {
      {R"({"kind":"square","kind":"circle"})", "duplicate field `kind`", " at line 1 column 23"},
      {R"({"kind":"other","kind":"other"})", "duplicate field `kind`", " at line 1 column 22"},
      // repeated members of the catch-all are dropped like any other
      {R"({"kind":"square","side":1,"side":2})", R"({"kind":"other"})", ""},
      // dropped members are still parsed
      {R"({"kind":"square","side":"\ud800"})", "unexpected end of hex escape", " at line 1 column 32"},
      {R"({"kind":"square","side":tru})", "expected ident", " at line 1 column 28"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_and_write<Shape>(std::string_view(c.input)), c.expected + c.at) << c.input;
  }
}

TEST(FallbackAlternative, WritesItsOwnTagInEveryForm) {
  const Shape other = UnknownShape{};
  EXPECT_EQ(json::to_json_text(other), R"({"kind":"other"})");
  EXPECT_EQ(json::to_indented_json_text(other), "{\n  \"kind\": \"other\"\n}");
  EXPECT_EQ(json::to_json_value(other), Json::parse(R"({"kind":"other"})"));
  const std::vector<Shape> list = {Circle{1}, UnknownShape{}};
  EXPECT_EQ(json::to_json_text(list), R"([{"kind":"circle","radius":1},{"kind":"other"}])");
  auto back = json::read_json<std::vector<Shape>>(std::string_view(R"([{"kind":"ellipse"},["circle",4]])"));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<Shape>{UnknownShape{}, Circle{4}}));
}

}  // namespace
}  // namespace varnex::testing_records
