/*
 * Checks that collect_json_strings takes only an array's own string elements: nested arrays and
 * objects are skipped whole, empty strings are kept, and a non-array gives an empty list.
 */
#include <gtest/gtest.h>

#include "util/json_strings.hpp"

namespace varnex {
namespace {

TEST(CollectJsonStrings, KeepsOnlyTheTextElementsInOrder) {
  const struct {
    const char* json;
    std::vector<std::string> expected;
  } cases[] = {
      {R"([1, "a", null, ["b"], "c"])", {"a", "c"}},
      {R"([])", {}},
      {R"([true, 2.5, {"x": "y"}])", {}},
      {R"("not an array")", {}},
      {R"(["", "é"])", {"", "é"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collect_json_strings(nlohmann::json::parse(c.json)), c.expected) << c.json;
  }
}

}  // namespace
}  // namespace varnex
