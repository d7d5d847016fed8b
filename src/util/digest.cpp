/*
 * Keeps an OpenSSL digest context started from construction on, so bytes can be added at any time
 * and finishing leaves it ready for the next message. Copying duplicates the running state, and
 * the one-shot helper is a hasher used once. A failed setup or copy aborts the process instead of
 * returning an error.
 */
#include "util/digest.hpp"

#include <openssl/evp.h>

#include <cstdlib>

#include "util/hex.hpp"

namespace varnex {

struct Digest::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  const EVP_MD* algorithm = nullptr;
  ~Context() { EVP_MD_CTX_free(md); }
  void start() {
    // Only allocation can fail here; without a digest nothing can go on.
    if (md == nullptr || EVP_DigestInit_ex(md, algorithm, nullptr) != 1) std::abort();
  }
};

Digest::Digest(DigestAlgorithm algorithm) : ctx_(std::make_unique<Context>()) {
  ctx_->algorithm = algorithm == DigestAlgorithm::Sha1 ? EVP_sha1() : EVP_sha256();
  ctx_->start();
}
Digest::~Digest() = default;

Digest::Digest(const Digest& other) : ctx_(std::make_unique<Context>()) { *this = other; }

Digest& Digest::operator=(const Digest& other) {
  if (this == &other) return *this;
  // The algorithm is copied beside the running state because start() needs it when finish_hex()
  // begins the next message.
  ctx_->algorithm = other.ctx_->algorithm;
  // Only allocation can fail here, as in start().
  if (ctx_->md == nullptr || EVP_MD_CTX_copy_ex(ctx_->md, other.ctx_->md) != 1) std::abort();
  return *this;
}

void Digest::update(std::string_view bytes) { EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size()); }

std::string Digest::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->md, digest, &len);
  // A finalised context must be initialised again before it takes more bytes; the result is
  // already in the local buffer.
  ctx_->start();
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), len));
}

std::string digest_hex(DigestAlgorithm algorithm, std::string_view bytes) {
  Digest h(algorithm);
  h.update(bytes);
  return h.finish_hex();
}

}  // namespace varnex
