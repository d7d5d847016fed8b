// Build-time tool: turns a folder of page files into the asset table.
//
//   varnex-asset-pack DIR OUT_BASENAME FUNCTION
//
// writes OUT_BASENAME.bin (every file as one Brotli stream, back to back)
// and OUT_BASENAME.cpp (the keys, offsets, index slots and script hashes,
// FUNCTION returning the table, and an .incbin that links the .bin into
// read-only data, so the compiler never sees the bytes).
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <brotli/encode.h>

#include "shell/assets/asset_table.hpp"
#include "files/file_read.hpp"
#include "files/file_tree.hpp"

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;
  fs::path path;
  std::string raw;
  std::string compressed;
};

// The page's build output, held whole and compressed in memory and then in
// the program; a file this large is a build mistake, not an asset.
constexpr std::size_t kAssetFileMaxBytes = 64u << 20;

bool read_file(const fs::path& p, std::string& out) {
  auto bytes = varnex::read_capped_file(p, kAssetFileMaxBytes);
  if (!bytes) return false;
  out = std::move(*bytes);
  return true;
}

bool write_file(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

bool compress(File& f) {
  std::size_t size = BrotliEncoderMaxCompressedSize(f.raw.size());
  if (size == 0) size = f.raw.size() + 1024;
  f.compressed.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, f.raw.size(),
                             reinterpret_cast<const std::uint8_t*>(f.raw.data()), &size,
                             reinterpret_cast<std::uint8_t*>(f.compressed.data()))) {
    return false;
  }
  f.compressed.resize(size);
  return true;
}

std::string script_hash(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// A C++ string literal; octal escapes cannot run into the next character.
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// The .incbin operand, quoted for the assembler inside a C++ literal; the
// build folder's path needs no escapes, and one that would is refused.
std::optional<std::string> literal_in_asm(const std::string& path) {
  if (path.find_first_of("\"\\\n") != std::string::npos) return std::nullopt;
  return "\\\"" + path + "\\\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: varnex-asset-pack DIR OUT_BASENAME FUNCTION\n";
    return 2;
  }
  const fs::path dir = argv[1];
  const std::string out = argv[2];
  const std::string function = argv[3];

  std::vector<File> files;
  const auto listed = varnex::walk_tree(dir, {}, [&](const varnex::TreeEntry& entry) -> varnex::Result<void> {
    if (entry.type != fs::file_type::regular) return {};
    files.push_back(
        File{.key = "/" + entry.relative.generic_string(), .path = entry.path, .raw = {}, .compressed = {}});
    return {};
  });
  if (!listed) {
    std::cerr << "varnex-asset-pack: cannot read " << dir << ": " << listed.error().text() << "\n";
    return 1;
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  if (std::none_of(files.begin(), files.end(), [](const File& f) { return f.key == "/index.html"; })) {
    std::cerr << "varnex-asset-pack: " << dir << " has no index.html\n";
    return 1;
  }

  // Brotli at its best quality is slow on the large bundles; share the work.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < files.size(); i = next++) {
        if (!read_file(files[i].path, files[i].raw) || !compress(files[i])) failed = true;
      }
    });
  }
  for (auto& t : pool) t.join();
  if (failed) {
    std::cerr << "varnex-asset-pack: could not read or compress a file of " << dir << "\n";
    return 1;
  }

  std::string blob;
  std::vector<std::size_t> offsets;
  std::size_t raw_total = 0;
  for (const File& f : files) {
    offsets.push_back(blob.size());
    blob += f.compressed;
    raw_total += f.raw.size();
  }

  std::vector<std::string_view> keys;
  for (const File& f : files) keys.push_back(f.key);
  const std::vector<std::uint32_t> slots = varnex::shell::build_asset_slots(keys);

  const std::string symbol = "varnex_asset_blob_" + function;
  const auto bin_operand = literal_in_asm(fs::absolute(out + ".bin").string());
  if (!bin_operand) {
    std::cerr << "varnex-asset-pack: the output path " << out << " cannot be named to the assembler\n";
    return 1;
  }

  std::ostringstream c;
  c << "// Generated by varnex-asset-pack from " << dir.generic_string() << "; do not edit.\n"
    << "#include \"shell/assets/asset_table.hpp\"\n\n"
    // The bytes go straight from the .bin file into read-only data: the
    // compiler never parses them.
    << "__asm__(\n"
    << "    \".pushsection .rodata." << symbol << ",\\\"a\\\"\\n\"\n"
    << "    \".balign 16\\n\"\n"
    << "    \".global " << symbol << "\\n\"\n"
    << "    \".type " << symbol << ", @object\\n\"\n"
    << "    \"" << symbol << ":\\n\"\n"
    << "    \".incbin " << *bin_operand << "\\n\"\n"
    << "    \".byte 0\\n\"\n"
    << "    \".size " << symbol << ", . - " << symbol << "\\n\"\n"
    << "    \".popsection\\n\");\n\n"
    << "extern \"C\" const unsigned char " << symbol << "[];\n\n"
    << "namespace {\n\n"
    << "constexpr varnex::shell::AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    c << "    {" << literal(files[i].key) << ", " << offsets[i] << "u, " << files[i].compressed.size() << "u, "
      << files[i].raw.size() << "u},\n";
  }
  c << "};\n\nconstexpr std::uint32_t kSlots[] = {";
  for (std::size_t i = 0; i < slots.size(); ++i) c << (i % 16 == 0 ? "\n    " : " ") << slots[i] << "u,";
  c << "\n};\n\nconstexpr std::string_view kScriptHashes[] = {\n";
  std::size_t scripts = 0;
  for (const File& f : files) {
    if (f.key.ends_with(".js")) {
      c << "    " << literal(script_hash(f.raw)) << ",\n";
      ++scripts;
    }
  }
  if (scripts == 0) c << "    \"\",\n";  // a C++ array cannot be empty
  c << "};\n\n}  // namespace\n\n"
    << "namespace varnex::shell {\n\n"
    << "const AssetTable& " << function << "() {\n"
    << "  static const AssetTable table{" << symbol << ", kEntries, kSlots, std::span(kScriptHashes, "
    << scripts << ")};\n"
    << "  return table;\n"
    << "}\n\n"
    << "}  // namespace varnex::shell\n";

  if (!write_file(out + ".bin", blob) || !write_file(out + ".cpp", c.str())) {
    std::cerr << "varnex-asset-pack: cannot write " << out << ".*\n";
    return 1;
  }
  std::cout << "asset table " << function << ": " << files.size() << " files, " << raw_total << " bytes in "
            << blob.size() << " compressed bytes, " << scripts << " scripts\n";
  return 0;
}
