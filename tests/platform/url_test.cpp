#include <gtest/gtest.h>

#include "platform/base64url.hpp"
#include "platform/url.hpp"

namespace varnex::platform {
namespace {

struct ParseCase {
  std::string input;
  std::optional<std::string> host;  // "<none>" means the URL must not parse
  std::string path;
  std::optional<std::string> query;
  std::string scheme = "varnex";
};

TEST(ParseUrl, SplitsAddressesTheWayBrowsersDo) {
  const std::vector<ParseCase> cases = {
      {"varnex://auth/callback?code=a&state=b", "auth", "/callback", "code=a&state=b"},
      {"  varnex://auth/callback\n", "auth", "/callback", std::nullopt},
      {"VARNEX://auth/callback", "auth", "/callback", std::nullopt},
      // Hosts of other schemes keep their case; web hosts are lower-cased.
      {"varnex://Auth/callback", "Auth", "/callback", std::nullopt},
      {"HTTPS://Abc.Supabase.CO:443/x", "abc.supabase.co", "/x", std::nullopt, "https"},
      {"varnex://auth/callback/", "auth", "/callback/", std::nullopt},
      {"varnex://auth/x/../callback", "auth", "/callback", std::nullopt},
      {"varnex://assignment//ABC/", "assignment", "//ABC/", std::nullopt},
      {"varnex://assignment", "assignment", "", std::nullopt},
      {"varnex://auth/call back", "auth", "/call%20back", std::nullopt},
      {"varnex://au\tth/callback", "auth", "/callback", std::nullopt},
      {"http://127.1:8080", "127.0.0.1", "/", std::nullopt, "http"},
      {"http://[0:0::1]/", "[::1]", "/", std::nullopt, "http"},
      {"varnex:auth/callback", std::nullopt, "auth/callback", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->scheme, c.scheme) << c.input;
    EXPECT_EQ(url->host, c.host) << c.input;
    EXPECT_EQ(url->path, c.path) << c.input;
    EXPECT_EQ(url->query, c.query) << c.input;
  }
}

TEST(ParseUrl, RefusesTextsThatAreNoAbsoluteAddress) {
  for (const std::string input : {"", "   ", "auth/callback", "://x", "1abc://x", "https://", "https://exa mple.com",
                                  "http://host:99999/", "http://host:12ab/", "varnex://a b/x"}) {
    EXPECT_FALSE(parse_url(input)) << input;
  }
}

TEST(ParseUrl, SerializesBackToAnEquivalentAddress) {
  for (const std::string input : {"varnex://auth/callback?code=a%20b&state=x", "https://h.example/p?q#f",
                                  "http://127.0.0.1:9/a/b"}) {
    const auto url = parse_url(input);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->serialize(), input);
    EXPECT_EQ(parse_url(url->serialize())->serialize(), input);
  }
}

TEST(FormQuery, DecodesPairsInOrder) {
  const auto pairs = parse_form_query("code=a%2Bb+c&state=1&state=2&empty=&flag&=v&bad=%zz&utf=%C3%A9%FF");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"code", "a+b c"}, {"state", "1"}, {"state", "2"}, {"empty", ""},       {"flag", ""},
      {"", "v"},         {"bad", "%zz"}, {"utf", "\xC3\xA9\xEF\xBF\xBD"},
  };
  EXPECT_EQ(pairs, expected);
}

TEST(PathSegment, AnIdStaysOneSegment) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc-DEF_1~", "abc-DEF_1~"}, {"a/b", "a%2Fb"},   {"..", "%2E%2E"},     {".", "%2E"},
      {"a.b", "a.b"},               {"a b?c#d", "a%20b%3Fc%23d"}, {"é", "%C3%A9"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(encode_path_segment(in), out) << in;
}

TEST(LoopbackHost, OnlyThisComputer) {
  for (const std::string host : {"localhost", "127.0.0.1", "127.8.9.10", "[::1]"}) EXPECT_TRUE(is_loopback_host(host));
  for (const std::string host : {"128.0.0.1", "10.0.0.1", "localhost.example", "example.com", "[::2]", "", "127.0.0"}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

TEST(Base64Url, EncodesWithoutPaddingInTheUrlAlphabet) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},         {"f", "Zg"},         {"fo", "Zm8"},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "-_-_"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64url_encode(in), out);
}

}  // namespace
}  // namespace varnex::platform
