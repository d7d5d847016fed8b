// What the shell answers for a request of the page's origin: the asset found
// by the fallback lookup, decompressed, with its content type and, for HTML,
// the content security policy.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/assets/asset_table.hpp"

namespace varnex::shell {

struct ServedAsset {
  std::string key;           // the entry that answered
  std::string body;          // decompressed bytes
  std::string content_type;
  std::optional<std::string> content_security_policy;  // HTML only
};

// The key the lookup starts from: query and fragment dropped, one trailing
// "/" dropped, "/index.html" for an empty path, one leading "/".
std::string asset_key_for_path(std::string_view request_path);

// The entry for a request path: the exact key, then key + ".html", then
// key + "/index.html", then the entry page. None only when not even the
// entry page exists.
const AssetEntry* lookup_asset(const AssetTable& table, std::string_view request_path);

// The production policy with the script hashes added to script-src.
std::string content_security_policy(std::span<const std::string_view> script_hashes);

// From the bytes when they carry a binary signature (never for ".svg"),
// otherwise from the last dot-separated part of the path.
std::string_view content_type_for(std::string_view path, std::string_view bytes);

// None when not even the entry page is there or its stream is damaged.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace varnex::shell
