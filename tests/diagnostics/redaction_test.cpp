#include <gtest/gtest.h>

#include "diagnostics/recent_errors.hpp"

namespace varnex {
namespace {

struct RedactCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(RedactSecrets, Table) {
  const std::vector<RedactCase> cases = {
      {"quoted key with string value", R"({"access_token": "abc.def", "email":"a@b"})",
       R"({"access_token": "[redacted]", "email":"a@b"})"},
      {"quoted key in capitals with a number", R"({"PASSWORD":12345,"x":1})", R"({"PASSWORD":"[redacted]","x":1})"},
      {"quoted key not followed by a colon", R"(["password", "other"])", R"(["password", "other"])"},
      {"escaped quote inside the value", R"({"secret":"a\"b","n":1})", R"({"secret":"[redacted]","n":1})"},
      {"unterminated string value", R"({"secret":"abc)", R"({"secret":"[redacted]")"},
      {"query value", "a=1&password=hunter2&b=2", "a=1&password=[redacted]&b=2"},
      {"quoted value after pwd=", R"(pwd="xyz"&z=1)", "pwd=[redacted]&z=1"},
      {"key preceded by a name character", "mypassword=1 old_password=2", "mypassword=1 old_password=2"},
      {"colon and blank kept", "password: hunter2 next", "password: [redacted] next"},
      {"authorization bearer header", "Authorization: Bearer eyJ.abc.def\nnext", "Authorization: Bearer [redacted]\nnext"},
      {"bearer glued to a word", "xBearer token", "xBearer token"},
      {"bearer without a space", "Bearer\ttoken", "Bearer\ttoken"},
      {"bearer at the end", "token Bearer abc", "token Bearer [redacted]"},
      {"apikey header", "apikey=sb_anon; other", "apikey=[redacted]; other"},
      {"set-cookie", "set-cookie: sb=abc; Path=/", "set-cookie: [redacted]; Path=/"},
      {"nothing secret", "file not found: a.txt", "file not found: a.txt"},
      {"multibyte text kept whole", "pässword=é secret=ü", "pässword=é secret=[redacted]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact_secrets(c.input), c.expected) << c.name;
  }
}

TEST(RecentErrorLog, TwentySixthEntryDropsTheFirstAndUnknownCodesGetE1000) {
  for (int i = 0; i < 26; ++i) record_recent_error("custom_code", "entry " + std::to_string(i));
  const auto log = recent_errors_snapshot();
  ASSERT_EQ(log.size(), kRecentErrorCapacity);
  EXPECT_EQ(log.front().message, "entry 1");
  EXPECT_EQ(log.back().message, "entry 25");
  EXPECT_EQ(log.back().ref, "VARNEX-E1000");
  EXPECT_EQ(log.back().ts.substr(log.back().ts.size() - 6), "+00:00");
}

}  // namespace
}  // namespace varnex
