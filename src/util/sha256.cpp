/*
 * Computes SHA-256 through an OpenSSL digest context: update feeds bytes in, and finish_hex
 * returns the digest as text and starts the context over, so the same object can hash another
 * message.
 */
#include "util/sha256.hpp"

#include <openssl/evp.h>

#include <cstdlib>

#include "util/hex.hpp"

namespace varnex {

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
  void start() {
    // Only allocation can fail here; without a digest nothing can go on.
    if (md == nullptr || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) std::abort();
  }
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) { ctx_->start(); }
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size()); }

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->md, digest, &len);
  // EVP_DigestFinal_ex ends the computation, and no update may follow until the context is
  // initialised again.
  ctx_->start();
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), len));
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish_hex();
}

}  // namespace varnex
