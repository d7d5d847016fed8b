/*
 * Checks how the platform's address is chosen, how paths are joined to it and which addresses may
 * receive a sign-in. ScopedEnv sets the variable for each case, and platform_base_url reads it
 * afresh on each call.
 */
#include <gtest/gtest.h>

#include "fake_platform/auth_routes.hpp"
#include "platform/platform_client.hpp"

namespace varnex::platform {
namespace {

using fake::ScopedEnv;

TEST(PlatformBaseUrl, EnvironmentOverridesTheBuiltInAddress) {
  const std::string built_in(kBuiltInPlatformUrl);
  // White space is trimmed first, Unicode spaces included, and a blank value falls back to the
  // built-in address. Trailing slashes go afterwards, which is why "///" ends up empty and not
  // built in. The rest is not checked for being an address.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, built_in},
      {"", built_in},
      {" \t ", built_in},
      {"\xE3\x80\x80", built_in},                 // ideographic space only
      {"http://x\xff", built_in},                  // not UTF-8: ignored like unset
      {"  http://127.0.0.1:9//  ", "http://127.0.0.1:9"},
      {"https://staging.example/prefix", "https://staging.example/prefix"},
      {"\xC2\xA0https://a.example/\xC2\xA0", "https://a.example"},
      {"///", ""},
      {"not a url", "not a url"},
  };
  for (const auto& [value, expected] : cases) {
    ScopedEnv env(kPlatformUrlVariable, value);
    EXPECT_EQ(platform_base_url(), expected) << value.value_or("<unset>");
    EXPECT_EQ(new_platform_client().base_url, expected);
  }
}

TEST(PlatformClient, AddressesJoinWithoutAddingOrRemovingSlashes) {
  ScopedEnv env(kPlatformUrlVariable, "https://p.example/base/");
  // The base loses its final slash here, so the path's own leading slash is the only one at the
  // join.
  const auto client = new_platform_client();
  EXPECT_EQ(client.address("/api/desktop/version"), "https://p.example/base/api/desktop/version");
}

TEST(TokenSafeAddress, SecretsGoOnlyToHttpsOrToThisComputer) {
  for (const std::string ok : {"https://abc.supabase.co", "https://varnex.ai/api/x?y=1", "http://127.0.0.1:5555/x",
                               "http://localhost/x", "http://[::1]:80/", "HTTPS://A.EXAMPLE"}) {
    EXPECT_TRUE(require_token_safe_address(ok, "VARNEX_PLATFORM_URL")) << ok;
  }
  // The host must match as a whole: "127.0.0.1.evil.example" merely begins like a loopback
  // address.
  for (const std::string bad : {"http://abc.supabase.co", "http://10.0.0.1/", "ftp://x.example/", "", "/api/x",
                                "abc.supabase.co", "http://127.0.0.1.evil.example/", "ws://localhost/"}) {
    auto checked = require_token_safe_address(bad, "VARNEX_SUPABASE_URL");
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error().kind(), ErrorKind::Auth);
    EXPECT_EQ(checked.error().text(),
              "VARNEX_SUPABASE_URL must be an https address (plain http only on this computer) before Varnex sends "
              "your sign-in to it");
  }
}

}  // namespace
}  // namespace varnex::platform
