// The minisign signature of an update package: the public key and
// signature files, the package's Ed25519 signature (legacy: over its bytes;
// pre-hashed: over their BLAKE2b-512 digest) and the trusted comment's.
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "updater/updater.hpp"
#include "files/file_read.hpp"
#include "files/folder_listing.hpp"

namespace varnex::updater {
namespace {

// Decoded keys and signatures share a layout: 2 algorithm bytes, this key id, then the key or
// signature itself. That makes 2 + 8 + 32 = 42 bytes for a public key and 2 + 8 + 64 = 74 for a
// signature.
constexpr std::size_t kKeyIdBytes = 8;

AppError unreadable_signature() { return AppError::integrity("the downloaded update could not be checked: the proof that it comes from Varnex is damaged, so it was not installed; try the update again later"); }

std::optional<std::string> base64_decode(std::string_view text) {
  // Four characters hold three bytes, with three spare bytes for a last partial group: 56
  // characters reserve 45 bytes, enough for the 42 of a public key. The buffer is cut to the real
  // length after decoding.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  // Line breaks are skipped, so wrapped base64 decodes too. With no end pointer given, libsodium
  // fails on trailing text it cannot decode instead of stopping there quietly.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Lines without their "\r\n" or "\n"; trailing empty lines dropped.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // The `<=` lets text that ends in "\n" produce one last empty line, and empty text a single one;
  // the loop below removes them again.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

struct PublicKey {
  std::string key_id;
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
};

// There are two layers of base64: the argument encodes a whole two-line key file, and that file's
// second line encodes the raw key. Any deviation in either layer gives nullopt.
std::optional<PublicKey> read_public_key(std::string_view b64) {
  const auto file = base64_decode(b64);
  if (!file) return std::nullopt;
  const auto lines = text_lines(*file);
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:")) return std::nullopt;
  const auto raw = base64_decode(lines[1]);
  // The exact size is tested first because the substr calls and the memcpy below rely on it.
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || raw->substr(0, 2) != "Ed") {
    return std::nullopt;
  }
  PublicKey pk;
  pk.key_id = raw->substr(2, kKeyIdBytes);
  std::memcpy(pk.key, raw->data() + 2 + kKeyIdBytes, sizeof pk.key);
  return pk;
}

AppError unreadable_package(const AppError& error) {
  return AppError::io(fmt::format("could not read the update package: {}", error.text()));
}

// At most what a download may bring, opened without blocking, so only a
// regular file is ever read. The legacy form signs the bytes themselves,
// so they are read whole.
Result<std::string> read_package(const std::filesystem::path& file) {
  std::string bytes;
  auto read = read_package_in_blocks(file, [&bytes](std::string_view block) -> Result<void> {
    bytes.append(block);
    return {};
  });
  if (!read) return fail(unreadable_package(read.error()));
  return bytes;
}

// The pre-hashed form signs the BLAKE2b-512 digest, taken block by block so
// a large package costs one block of memory.
Result<std::string> package_digest(const std::filesystem::path& file) {
  crypto_generichash_state state;
  // The digest length is a parameter of BLAKE2b itself, so the 64 bytes requested here must match
  // the length given to the final call; a shorter digest would not be a prefix of this one.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  auto read = read_package_in_blocks(file, [&state](std::string_view block) -> Result<void> {
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(block.data()), block.size());
    return {};
  });
  if (!read) return fail(unreadable_package(read.error()));
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
  return digest;
}

bool ed25519_verify(std::string_view signature, std::string_view message, const unsigned char* key) {
  // libsodium takes the signature as a bare pointer and reads 64 bytes from it, so the length has
  // to be checked before the call.
  return signature.size() == crypto_sign_BYTES &&
         crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     key) == 0;
}

}  // namespace

Result<void> read_package_in_blocks(const std::filesystem::path& package,
                                    const std::function<Result<void>(std::string_view block)>& take) {
  // The folder is opened first and the file is then named relative to that descriptor. A bare file
  // name has an empty parent, which stands for the current folder.
  const std::filesystem::path folder = package.parent_path();
  auto root = open_root_folder_below(folder.empty() ? std::filesystem::path(".") : folder);
  if (!root) return fail(io_error_from_errno(root.error()));
  // Blocks reach `take` while the file is still being read, so an error can follow blocks already
  // delivered. Callers may use what they gathered only when this succeeds.
  return read_capped_file_in_blocks_at(root->get(), package.filename().c_str(), kMaxPackageBytes, FinalLink::Refuse,
                                       take);
}

// Checks run from cheap to costly: the shape of the signature file, the key id, then the package
// and last the trusted comment. The comment is returned only when both signatures hold, because
// check_version takes the signed version from it.
Result<std::string> verify_minisign(std::string_view public_key_b64, std::string_view signature_b64,
                             const std::filesystem::path& file) {
  // sodium_init returns 1 when it already ran, so only a negative value is a failure and repeated
  // calls are fine.
  if (sodium_init() < 0) return fail(AppError::integrity("the downloaded update could not be checked, so it was not installed; try the update again later"));
  const auto key = read_public_key(public_key_b64);
  if (!key) return fail(AppError::integrity("this copy of Varnex cannot check where an update comes from, so none is installed; download Varnex again from its website"));
  const auto sig_file = base64_decode(signature_b64);
  if (!sig_file) return fail(unreadable_signature());
  const auto lines = text_lines(*sig_file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  // The four lines are a free comment, the package signature, the trusted comment and the
  // signature over that comment. The first is covered by neither signature, so only its prefix is
  // looked at.
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted)) {
    return fail(unreadable_signature());
  }
  const auto sig = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global) return fail(unreadable_signature());
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail(unreadable_signature());
  // The key id is only a label, compared before the package is read so that a different key gets
  // its own message. The proof is the signature check below.
  if (sig->substr(2, kKeyIdBytes) != key->key_id) {
    return fail(AppError::integrity("the downloaded update does not come from Varnex, so it was not installed"));
  }
  const std::string_view signature = std::string_view(*sig).substr(2 + kKeyIdBytes);
  // The letter case decides: "ED" signs the 64-byte digest, "Ed" the package bytes, which are then
  // held in memory whole.
  auto signed_bytes = algorithm == "ED" ? package_digest(file) : read_package(file);
  if (!signed_bytes) return fail(signed_bytes.error());
  const bool matches = ed25519_verify(signature, *signed_bytes, key->key);
  if (!matches) return fail(AppError::integrity("the downloaded update was changed on its way, so it was not installed; try the update again"));
  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // "trusted comment: " prefix. Including the package signature ties the comment to this package,
  // so one from another release does not verify.
  std::string comment_message(signature);
  comment_message.append(lines[2].substr(kTrusted.size()));
  if (!ed25519_verify(*global, comment_message, key->key)) {
    return fail(AppError::integrity("the description of the downloaded update was changed on its way, so it was not installed; try the update again"));
  }
  return std::string(lines[2].substr(kTrusted.size()));
}

Result<std::optional<std::string>> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::optional<std::string> version;
  bool seen = false;
  std::size_t start = 0;
  while (start < trusted_comment.size()) {
    std::size_t end = trusted_comment.find_first_of("\t ", start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    const std::string_view field = trusted_comment.substr(start, end - start);
    if (field.starts_with(kField)) {
      // Two readers could each take another one for the signed version.
      if (seen) return fail(AppError::integrity("the downloaded update names more than one version, so it was not installed"));
      // Tracked apart from `version` so that an empty "version:" followed by "version:2.0.0" still
      // counts as two.
      seen = true;
      if (field.size() > kField.size()) version = std::string(field.substr(kField.size()));
    }
    start = end + 1;
  }
  return version;
}

}  // namespace varnex::updater
