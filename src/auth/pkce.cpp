// PKCE (RFC 7636, method S256) and the login page's address.
#include <openssl/evp.h>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "platform/base64url.hpp"

namespace varnex::auth {

// Encodes the 32 raw bytes of the digest, not their hex text, as S256 demands.
std::string pkce_challenge(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
  return platform::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// The values are put in without escaping, so they must already be fit for a query. auth_sign_in
// passes a UUID and a base64url text, which are.
std::string sign_in_address(std::string_view base_url, std::string_view state, std::string_view challenge) {
  return fmt::format("{}/login?desktop=1&state={}&code_challenge={}&code_challenge_method=S256", base_url, state,
                     challenge);
}

}  // namespace varnex::auth
