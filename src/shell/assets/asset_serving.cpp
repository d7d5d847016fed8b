/*
 * Turns a request path into a finished response: the path becomes a table key, the key finds an
 * entry through fallbacks, the entry is decompressed, then typed and, for HTML, given a policy.
 * serve_asset drives these steps in order and yields nothing when no entry is found or
 * decompression fails. The content type follows the path that was asked for, while the policy
 * follows the key of the entry that answered, so the two may rest on different names. No state is
 * kept between calls.
 */
#include "shell/assets/asset_serving.hpp"

#include <array>
#include <utility>

namespace varnex::shell {
namespace {

constexpr std::string_view kEntryKey = "/index.html";

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

struct Signature {
  std::size_t offset;
  // A magic with zero bytes must come from an sv literal. Converted from a plain literal it would
  // end at its first zero, and the icon's would be empty and match every body.
  std::string_view magic;
  std::string_view type;
};

using namespace std::string_view_literals;

// Binary formats only: a text file is never typed by its first bytes.
constexpr std::array kSignatures = {
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"sv},
    Signature{0, "GIF87a"sv, "image/gif"sv},
    Signature{0, "GIF89a"sv, "image/gif"sv},
    Signature{8, "WEBP"sv, "image/webp"sv},
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"sv},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "application/font-sfnt"sv},
    Signature{0, "OTTO"sv, "application/font-sfnt"sv},
    Signature{0, "wOFF"sv, "font/woff"sv},
    Signature{0, "wOF2"sv, "font/woff2"sv},
    Signature{0, "\x00" "asm"sv, "application/wasm"sv},
    Signature{0, "%PDF-"sv, "application/pdf"sv},
    Signature{4, "ftyp"sv, "video/mp4"sv},
};

std::optional<std::string_view> sniff(std::string_view bytes) {
  for (const Signature& s : kSignatures) {
    // The length test comes first because substr throws when the offset lies past the end; WEBP,
    // for one, needs 8 + 4 = 12 bytes.
    if (bytes.size() >= s.offset + s.magic.size() && bytes.substr(s.offset, s.magic.size()) == s.magic) {
      // WEBP is the one entry at offset 8 and counts only inside a RIFF container. Another
      // signature added at offset 8 would fall under this test too.
      if (s.offset == 8 && bytes.substr(0, 4) != "RIFF") continue;
      return s.type;
    }
  }
  return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kByExtension = {{
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
}};

std::string_view type_by_extension(std::string_view path) {
  // The last dot of the whole path counts, and the match is case-sensitive: "/a.b.css" gives
  // "css", while "/a.CSS" finds nothing and becomes text/html.
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const std::string_view ext = path.substr(dot + 1);
  for (const auto& [e, type] : kByExtension) {
    if (e == ext) return type;
  }
  return "text/html";
}

}  // namespace

std::string asset_key_for_path(std::string_view path) {
  // The cut must precede the slash handling: "/docs/?q=1" becomes "/docs/", then "docs", and ends
  // as "/docs".
  if (const std::size_t cut = path.find_first_of("?#"); cut != std::string_view::npos) {
    path = path.substr(0, cut);
  }
  if (path.ends_with('/')) path.remove_suffix(1);
  if (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) return std::string(kEntryKey);
  std::string key;
  key.reserve(path.size() + 1);
  key.push_back('/');
  key.append(path);
  return key;
}

const AssetEntry* lookup_asset(const AssetTable& table, std::string_view request_path) {
  const std::string key = asset_key_for_path(request_path);
  if (const AssetEntry* e = table.find(key)) return e;
  if (const AssetEntry* e = table.find(key + ".html")) return e;
  if (const AssetEntry* e = table.find(key + "/index.html")) return e;
  // Unknown paths end here, so a missing asset is answered with the entry page rather than with
  // none.
  return table.find(kEntryKey);
}

std::string content_security_policy(std::span<const std::string_view> script_hashes) {
  // The directives array only views this string, so it must be complete before the array is built
  // and outlive it. Hashes are appended as given and must already carry the single quotes the
  // policy syntax wants.
  std::string script_src = "script-src 'self'";
  for (std::string_view h : script_hashes) {
    script_src += ' ';
    script_src += h;
  }
  // The page talks to the core only through the script-message channel,
  // which is no URL: the page may connect nowhere.
  const std::array<std::string_view, 11> directives = {
      "default-src 'self'",
      "connect-src 'none'",
      script_src,
      "style-src 'self' 'unsafe-inline'",
      "img-src 'self' data: blob:",
      "font-src 'self' data:",
      "worker-src 'self' blob:",
      "object-src 'none'",
      "base-uri 'self'",
      "form-action 'none'",
      "frame-ancestors 'none'",
  };
  std::string out;
  for (std::string_view d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

std::string_view content_type_for(std::string_view path, std::string_view bytes) {
  if (!ends_with(path, ".svg")) {
    if (auto sniffed = sniff(bytes)) return *sniffed;
  }
  return type_by_extension(path);
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  const AssetEntry* entry = lookup_asset(table, request_path);
  if (entry == nullptr) return std::nullopt;
  auto body = brotli_decompress(table.compressed(*entry), entry->raw_size);
  if (!body) return std::nullopt;
  ServedAsset out;
  out.key = std::string(entry->key);
  // The normalised path is used so that a query cannot hide the extension: "/logo.svg?v=2" is
  // still seen as ".svg".
  out.content_type = std::string(content_type_for(asset_key_for_path(request_path), *body));
  if (ends_with(entry->key, ".html")) out.content_security_policy = content_security_policy(table.script_hashes);
  out.body = std::move(*body);
  return out;
}

}  // namespace varnex::shell
