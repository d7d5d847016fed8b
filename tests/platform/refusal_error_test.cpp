#include "platform/refusal_error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnex::platform {
namespace {

// How the refusal bodies were read before they went through the strict
// reader: the general JSON library, which takes any depth and skips a byte
// order mark.
std::optional<std::string> lenient_error_text(std::string_view body) {
  const auto value = nlohmann::json::parse(body, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find("error");
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string nested(int depth, std::string_view inside) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inside) +
         std::string(static_cast<std::size_t>(depth), ']');
}

struct Case {
  std::string name;
  std::string body;
  std::optional<std::string> error;
};

// Every body a peer may send is read as it was: the same text taken, the
// same bodies refused.
TEST(RefusalErrorText, ReadsEveryBodyAsBefore) {
  const std::vector<Case> cases = {
      {"an error text", R"({"error":"not found"})", "not found"},
      {"white space around", " \n\t{ \"error\" : \"x\" }\r\n ", "x"},
      {"an empty error", R"({"error":""})", ""},
      {"other members beside it", R"({"code":4,"error":"x","current":{"a":[1,2.5,null,true]}})", "x"},
      {"escapes and a surrogate pair", R"({"error":"a\"b\\c\u00e9\ud83d\ude00\n"})", "a\"b\\c\u00e9\U0001F600\n"},
      {"an escaped NUL", R"({"error":"a\u0000b"})", std::string("a\0b", 3)},
      {"UTF-8 as it is", "{\"error\":\"caf\xC3\xA9\"}", "caf\xC3\xA9"},
      {"a repeated key: the last", R"({"error":"first","error":"last"})", "last"},
      {"a repeated key ending in a number", R"({"error":"first","error":3})", std::nullopt},
      {"numbers of every kind", R"({"a":-0,"b":18446744073709551616,"c":-9223372036854775809,"d":1e-400,"error":"x"})",
       "x"},
      {"nested below the limit", R"({"error":"x","deep":)" + nested(126, "1") + "}", "x"},
      {"an error that is a number", R"({"error":3})", std::nullopt},
      {"an error that is null", R"({"error":null})", std::nullopt},
      {"an error that is an object", R"({"error":{"code":1}})", std::nullopt},
      {"no error", R"({"message":"x"})", std::nullopt},
      {"an array", R"(["error"])", std::nullopt},
      {"a bare text", R"("error")", std::nullopt},
      {"empty", "", std::nullopt},
      {"HTML", "<html><body>Not here</body></html>", std::nullopt},
      {"trailing bytes", R"({"error":"x"} x)", std::nullopt},
      {"a second value", R"({"error":"x"}{})", std::nullopt},
      {"a trailing comma", R"({"error":"x",})", std::nullopt},
      {"cut short", R"({"error":"x")", std::nullopt},
      {"a number out of range", R"({"error":"x","n":1e400})", std::nullopt},
      {"a leading zero", R"({"error":"x","n":01})", std::nullopt},
      {"ill-formed UTF-8", "{\"error\":\"\xFF\"}", std::nullopt},
      {"an overlong form", "{\"error\":\"\xC0\x80\"}", std::nullopt},
      {"an encoded surrogate", "{\"error\":\"\xED\xA0\x80\"}", std::nullopt},
      {"ill-formed UTF-8 in another member", "{\"error\":\"x\",\"y\":\"\xFF\"}", std::nullopt},
      {"a lone surrogate escape", R"({"error":"\udc00"})", std::nullopt},
      {"a lone surrogate escape in another member", R"({"error":"x","y":"\ud800"})", std::nullopt},
      {"a raw control character", "{\"error\":\"a\nb\"}", std::nullopt},
      {"a comment", R"({"error":"x" /* no */})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal_error_text(c.body), c.error);
    EXPECT_EQ(lenient_error_text(c.body), c.error) << "the earlier reading";
  }
}

// Where the two readings part: the strict reader stops at 128 levels and
// takes no byte order mark, so such a body gives no text, and the caller's
// own words stand in for it.
TEST(RefusalErrorText, TakesNothingFromABodyPastTheStrictReadersBounds) {
  const std::vector<Case> cases = {
      {"nested past the limit", R"({"error":"x","deep":)" + nested(127, "1") + "}", "x"},
      {"a byte order mark", "\xEF\xBB\xBF{\"error\":\"x\"}", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal_error_text(c.body), std::nullopt);
    EXPECT_EQ(lenient_error_text(c.body), c.error) << "the earlier reading";
  }
}

}  // namespace
}  // namespace varnex::platform
