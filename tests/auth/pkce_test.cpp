/*
 * Checks the PKCE challenge, the unpadded base64url SHA-256 of the verifier, against the example
 * in RFC 7636, and the sign-in address built around it character by character, parameter order
 * included.
 */
#include <gtest/gtest.h>

#include "auth/auth.hpp"

namespace varnex::auth {
namespace {

TEST(Pkce, ChallengeOfTheAppendixBVector) {
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, SignInAddressCarriesStateAndChallengeInOrder) {
  EXPECT_EQ(sign_in_address("https://p.example", "st-1", "ch_2"),
            "https://p.example/login?desktop=1&state=st-1&code_challenge=ch_2&code_challenge_method=S256");
}

}  // namespace
}  // namespace varnex::auth
