// Web addresses: parsing by the rules browsers use (scheme lower-cased,
// hosts of web schemes lower-cased, dot segments resolved, unsafe
// characters percent-encoded), path segments and form-encoded queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnex::platform {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string username;
  std::string password;
  // Present when the address has an authority ("//host"). Hosts of web
  // schemes (http, https, ws, wss, ftp) are lower-cased; other schemes keep
  // the host as written, percent-encoded.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // absent for the scheme's default
  std::string path;                   // "/a/b"; may be empty for non-web schemes
  std::optional<std::string> query;   // without '?'
  std::optional<std::string> fragment;  // without '#'

  std::string serialize() const;
};

// None when the text is not an absolute address.
std::optional<Url> parse_url(std::string_view text);

// "scheme://host[:port]" with the host lower-cased (any scheme), the
// address's origin as the page and the shell compare it; empty for an
// address that is not absolute or has no host.
std::string url_origin(std::string_view text);

// Percent-decoded key/value pairs of a form-encoded query ("+" is a space),
// in order; bytes that are not UTF-8 become U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query);

// Encodes a text as exactly one path segment: everything but ASCII letters,
// digits, "-", "_" and "~" as %XX, and dots too when the whole segment is
// dots, so an id can neither add a segment nor climb out of its place.
std::string encode_path_segment(std::string_view text);

// Whether a host (as Url::host holds it) names this computer:
// 127.0.0.0/8, ::1 or localhost.
bool is_loopback_host(std::string_view host);

}  // namespace varnex::platform
