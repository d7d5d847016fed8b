#include "records/session_forms.hpp"

#include <openssl/evp.h>

namespace varnex {
namespace {

std::string sha256_hex_of(const std::string& text) {
  static constexpr char hex[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0xF]);
  }
  return out;
}

}  // namespace

FileSnapshot make_file_snapshot(std::string scenario_id, std::string scenario_version,
                                const std::vector<std::pair<std::string, std::string>>& files) {
  FileSnapshot snapshot;
  snapshot.scenarioId = std::move(scenario_id);
  snapshot.scenarioVersion = std::move(scenario_version);
  for (const auto& [path, text] : files) {
    snapshot.files[path] = text;
    snapshot.manifest[path] = sha256_hex_of(text);
  }
  return snapshot;
}

}  // namespace varnex
