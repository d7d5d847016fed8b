/*
 * Checks that redact_secrets replaces secret values in free text with a marker and leaves the text
 * around them as it was, and that the recent-errors log keeps a bounded number of entries. The
 * tables pair an input with its exact output, so they guard both against a secret left in and
 * against harmless text being cut. Several rows exist for that second reason and expect no change.
 */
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
  // A key counts when it stands alone: mypassword and old_password stay, since a name character
  // comes before the word. In JSON the marker is always quoted, so the number 12345 becomes a
  // string, and an unterminated value gets a closing quote. After an equals sign the value's own
  // quotes go with it. Bearer needs a blank or tab and a value on the same line.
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
      {"bearer followed by a line break", "Bearer\ntoken", "Bearer\ntoken"},
      {"bearer at the end", "token Bearer abc", "token Bearer [redacted]"},
      {"apikey header", "apikey=sb_anon; other", "apikey=[redacted]; other"},
      {"set-cookie", "set-cookie: sb=abc; Path=/", "set-cookie: [redacted]; Path=/"},
      {"nothing secret", "file not found: a.txt", "file not found: a.txt"},
      {"multibyte text kept whole", "pässword=é secret=ü", "pässword=é secret=[redacted]"},
  };
  for (const auto& c : cases) {
    // The name tells which row failed, as the inputs look much alike.
    EXPECT_EQ(redact_secrets(c.input), c.expected) << c.name;
  }
}

// Forms in which secrets really reach error texts: the client's own session
// cookie, headers and form fields written loosely, and JSON inside JSON.
TEST(RedactSecrets, FormsSeenInRealErrorTexts) {
  // A Cookie header is hidden up to the end of its line, because a later cookie may be the
  // session, whereas Set-Cookie above stops at the semicolon and keeps its attributes. Escaped
  // JSON keeps its backslashes around the marker, so the outer text can still be read. The word
  // password with neither colon nor equals sign after it is no key.
  const std::vector<RedactCase> cases = {
      {"session cookie", "Cookie: sb-abcd-auth-token=base64-eyJhY2Nlc3M", "Cookie: [redacted]"},
      {"session cookie chunks in a message", "sent sb-abcd-auth-token.0=eyJhbGci sb-abcd-auth-token.1=c2lnbg end",
       "sent sb-abcd-auth-token.0=[redacted] sb-abcd-auth-token.1=[redacted] end"},
      {"session cookie as a JSON key", R"({"sb-abcd-auth-token": "eyJhbGci", "n": 1})",
       R"({"sb-abcd-auth-token": "[redacted]", "n": 1})"},
      {"blanks around the equals sign", "access_token = abc123 next", "access_token = [redacted] next"},
      {"basic authorization", "Authorization: Basic dXNlcjpwYXNz\nx", "Authorization: Basic [redacted]\nx"},
      {"value in apostrophes", "password='hunter2' next", "password=[redacted] next"},
      {"quoted value with a blank", R"(password="A B" next)", "password=[redacted] next"},
      {"value on the next line", "refresh_token:\nr-123 next", "refresh_token:\n[redacted] next"},
      {"escaped JSON", R"(body {\"refresh_token\":\"r-123\",\"n\":1})",
       R"(body {\"refresh_token\":\"[redacted]\",\"n\":1})"},
      {"second cookie in one header", "Cookie: theme=dark; sid=s3cr3t\nnext", "Cookie: [redacted]\nnext"},
      {"bearer followed by a tab", "Authorization: Bearer\teyJ.abc next", "Authorization: Bearer\t[redacted] next"},
      {"plain words left alone", "the password is wrong", "the password is wrong"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact_secrets(c.input), c.expected) << c.name;
  }
}

TEST(RecentErrorLog, TwentySixthEntryDropsTheFirstAndUnknownCodesGetE1000) {
  SystemClock clock;
  RecentErrorLog recent{clock};
  // Entries 0 to 25 are 26 in number. With room for 25, the oldest goes, so the log runs from
  // entry 1 to entry 25.
  for (int i = 0; i < 26; ++i) recent.record("custom_code", "entry " + std::to_string(i));
  const auto log = recent.snapshot();
  ASSERT_EQ(log.size(), kRecentErrorCapacity);
  EXPECT_EQ(log.front().message, "entry 1");
  EXPECT_EQ(log.back().message, "entry 25");
  // custom_code belongs to no known kind, so it gets the general reference instead of being
  // refused.
  EXPECT_EQ(log.back().ref, "VARNEX-E1000");
  // The last six characters are the offset, which shows that times are recorded in UTC.
  EXPECT_EQ(log.back().ts.substr(log.back().ts.size() - 6), "+00:00");
}

}  // namespace
}  // namespace varnex
