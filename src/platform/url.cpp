/*
 * Splits an address text into a Url, writes one back as text, and offers helpers for origins, form
 * queries, path segments and loopback hosts. parse_url takes the scheme first, then cuts fragment
 * and query off the end, then reads the authority and last the path. Whether the scheme is a
 * special one steers later choices, such as backslashes as separators, how the host is read and
 * what an empty path becomes. The pieces are stored already percent-encoded, so serialize joins
 * them without encoding again.
 */
#include "platform/url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "util/unicode.hpp"


namespace varnex::platform {
namespace {

constexpr std::array<std::pair<std::string_view, int>, 5> kSpecialSchemes = {{
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21},
}};

std::optional<int> default_port(std::string_view scheme) {
  for (const auto& [name, port] : kSpecialSchemes) {
    if (name == scheme) return port;
  }
  return std::nullopt;
}

// "file" is special but has no default port, so it is added here and not in the table. A port
// written in a file address therefore never counts as the default and is kept.
bool is_special_scheme(std::string_view scheme) { return default_port(scheme).has_value() || scheme == "file"; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Needs a character that passed is_hex. Letters are lower-cased first, so 'F' and 'f' both give 5
// + 10 = 15.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Whether a byte has to be written as %XX. Controls and bytes above 0x7E are in every set, so
// UTF-8 text is encoded byte by byte. SpecialQuery and Path build on Query, and Userinfo on Path,
// so a character added to Query is encoded in those too. '%' is in none of the sets, which keeps
// escapes already in the text from being encoded twice.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0: return false;
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery: return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path: return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // i + 2 must still be a valid index, so a cut-off "%4" at the end is copied as it stands, like
    // a '%' without two hex digits.
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_forbidden_host_char(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
         c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// An IPv4 number part: decimal, 0x hex or 0-led octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  // Only a bare "0x" gets here, and it counts as zero. A lone "0" has one character and stays
  // decimal.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : part) {
    int digit;
    if (base == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (base == 10 && is_digit(c)) {
      digit = c - '0';
    } else if (base == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // saturate: too big either way
  }
  return value;
}

// The dot-separated labels, less one empty label at the end.
std::vector<std::string_view> dot_labels(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last label is pushed too. An empty host still gives one
  // empty label, so callers may use back() without a check.
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

bool ends_in_number(std::string_view host) {
  const std::string_view last = dot_labels(host).back();
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

// nullopt: not a valid address; a text: the serialized IPv4 address.
std::optional<std::string> parse_ipv4(std::string_view host) {
  const std::vector<std::string_view> parts = dot_labels(host);
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t rest_bits = 8 * (5 - numbers.size());
  if (numbers.back() >= (1ull << rest_bits)) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                     address & 0xFF);
}

// Going through the binary form gives different spellings of one address the same text:
// "0:0:0:0:0:0:0:1" comes back as "[::1]", the form is_loopback_host compares with.
std::optional<std::string> parse_ipv6(std::string_view inner) {
  std::string text(inner);
  in6_addr addr{};
  if (inet_pton(AF_INET6, text.c_str(), &addr) != 1) return std::nullopt;
  char buf[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET6, &addr, buf, sizeof buf) == nullptr) return std::nullopt;
  return "[" + std::string(buf) + "]";
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) {
    for (const char c : input) {
      if (is_forbidden_host_char(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return percent_encode(input, EncodeSet::C0);
  }
  // Decoding comes before the character check so that an escaped forbidden character is refused
  // too: "a%2Fb" turns into "a/b" and fails at the slash. A '%' left after decoding is also
  // refused, so the host is never decoded a second time.
  const std::string decoded = percent_decode(input);
  std::string domain;
  domain.reserve(decoded.size());
  for (const char ch : decoded) {
    const auto c = static_cast<unsigned char>(ch);
    // Internationalised names would need IDNA mapping; the addresses this
    // client meets are ASCII, so anything else is refused.
    if (c >= 0x80 || is_forbidden_domain_char(c)) return std::nullopt;
    domain += lower(ch);
  }
  if (domain.empty()) return std::nullopt;
  // The numeric test needs the decoded, lower-cased text. A host that ends in a number is an IPv4
  // address or an error, with no way back to being a name.
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Escaped dots count as dots, so "/a/%2e%2e/b" resolves to "/b" just as "/a/../b" does.
bool is_double_dot(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4 && (s.starts_with(".%2") || s.starts_with("%2e.") || s.starts_with("%2E."))) {
    return s == ".%2e" || s == ".%2E" || s == "%2e." || s == "%2E.";
  }
  return s == "%2e%2e" || s == "%2E%2E" || s == "%2e%2E" || s == "%2E%2e";
}

// Resolves "." and ".." and encodes each segment; `input` starts after the
// authority (or after the scheme) and holds the path only.
std::string parse_path(std::string_view input, bool special, bool has_host) {
  std::vector<std::string> segments;
  if (input.empty()) return special ? "/" : "";
  // The path always begins with a separator here (see callers).
  std::string_view rest = input.substr(1);
  // Set when the path ends in a dot segment, so that the result keeps its closing slash: "/a/b/.."
  // gives "/a/", not "/a".
  bool trailing_empty = false;
  while (true) {
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != '/' && !(special && rest[end] == '\\')) ++end;
    const std::string_view segment = rest.substr(0, end);
    const bool last = end >= rest.size();
    if (is_double_dot(segment)) {
      // At the top there is nothing to remove and the ".." is dropped, so "/../a" gives "/a".
      if (!segments.empty()) segments.pop_back();
      trailing_empty = last;
    } else if (is_single_dot(segment)) {
      trailing_empty = last;
    } else {
      segments.push_back(percent_encode(segment, EncodeSet::Path));
      trailing_empty = false;
    }
    if (last) break;
    // When the separator was the last character, rest is now empty and one more round pushes an
    // empty segment, which keeps the final slash of "/a/".
    rest.remove_prefix(end + 1);
  }
  if (trailing_empty) segments.emplace_back();
  std::string path;
  for (const auto& s : segments) {
    path += '/';
    path += s;
  }
  if (path.empty() && (special || has_host)) path = "/";
  return path;
}

}  // namespace

std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      // An empty password loses its colon as well, so "user:@" is written back as "user@".
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += fmt::format(":{}", *port);
  } else if (path.starts_with("//")) {
    // Without the "/." a path such as "//a" would be read back as a host named a. parse_path drops
    // the dot segment again, so the address survives the round trip.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string url_origin(std::string_view text) {
  const auto url = parse_url(text);
  if (!url || !url->host || url->host->empty()) return {};
  std::string host = *url->host;
  // parse_url leaves the case of hosts alone for schemes that are not special, so it is evened out
  // here.
  for (char& c : host) c = lower(c);
  std::string out = url->scheme + "://" + host;
  // parse_url has already dropped a default port, so an https address with ":443" and one without
  // it have the same origin.
  if (url->port) out += fmt::format(":{}", *url->port);
  return out;
}

std::optional<Url> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks
  // inside are dropped, as browsers do.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  input.reserve(text.size());
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }

  Url url;
  std::size_t i = 0;
  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  while (i < input.size() && (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' ||
                              input[i] == '.')) {
    url.scheme += lower(input[i]);
    ++i;
  }
  // A text like "localhost:80" gets past this point with "localhost" as its scheme and "80" as an
  // opaque path. It has no host, which is why callers that need one test for it.
  if (i >= input.size() || input[i] != ':') return std::nullopt;
  std::string_view rest = std::string_view(input).substr(i + 1);
  const bool special = is_special_scheme(url.scheme);

  // Fragment and query come off the end first.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  // The fragment has to be gone by now, because in "a#b?c" the '?' belongs to the fragment. With
  // both cut off, a '/' or '@' inside them cannot be mistaken for part of the authority or path.
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = percent_encode(rest.substr(q + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    rest = rest.substr(0, q);
  }

  auto is_sep = [&](char c) { return c == '/' || (special && c == '\\'); };
  bool has_authority = false;
  if (special && url.scheme != "file") {
    while (!rest.empty() && is_sep(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
    rest.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    std::size_t end = 0;
    while (end < rest.size() && !is_sep(rest[end])) ++end;
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    // The last '@' ends the user part, so in "a@b@h" the host is h and the user name becomes
    // "a%40b". Within that part the first ':' ends the name, and later ones belong to the
    // password.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      const auto colon = userinfo.find(':');
      url.username = percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
      if (colon != std::string_view::npos) url.password = percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
      authority.remove_prefix(at + 1);
    }
    std::string_view host_text = authority;
    std::string_view port_text;
    bool has_port = false;
    const std::size_t bracket = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    // A colon before the closing bracket is part of an IPv6 address. "[::1]" therefore has no
    // port, while "[::1]:80" has one.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
      host_text = authority.substr(0, colon);
      port_text = authority.substr(colon + 1);
      has_port = true;
    }
    if (url.scheme == "file" && host_text.empty()) {
      url.host = "";
    } else {
      if (special && host_text.empty()) return std::nullopt;
      auto host = host_text.empty() ? std::optional<std::string>("") : parse_host(host_text, special);
      if (!host) return std::nullopt;
      url.host = std::move(*host);
    }
    // A colon with nothing after it is accepted and means no port was given.
    if (has_port && !port_text.empty()) {
      if (!std::all_of(port_text.begin(), port_text.end(), is_digit)) return std::nullopt;
      unsigned long value = 0;
      for (const char c : port_text) {
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Testing after each digit keeps value at 655359 or less, so a long run of digits cannot
        // overflow it.
        if (value > 65535) return std::nullopt;
      }
      if (default_port(url.scheme) != static_cast<int>(value)) url.port = static_cast<std::uint16_t>(value);
    }
    // What is left begins with the separator that ended the authority, and parse_path relies on
    // this when it skips the first character. Without a path, special schemes get "/" and others
    // keep an empty one.
    if (!rest.empty() || special) {
      url.path = parse_path(rest.empty() ? std::string_view() : rest, special, true);
    }
    return url;
  }

  if (!rest.empty() && is_sep(rest.front())) {
    url.path = parse_path(rest, special, false);
  } else {
    // An opaque path ("mailto:someone").
    url.path = percent_encode(rest, EncodeSet::C0);
  }
  return url;
}

std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto decode = [](std::string_view s) {
    std::string plus;
    plus.reserve(s.size());
    // Plus signs have to be replaced before percent-decoding, or an escaped plus would turn into a
    // space: "a+b%2Bc" must give "a b+c".
    for (const char c : s) plus += (c == '+') ? ' ' : c;
    return utf8_lossy(percent_decode(plus));
  };
  std::size_t start = 0;
  // Once the last item is read, start is size + 1 and the loop ends. Empty items, as in "a&&b" or
  // after a closing '&', give no pair.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view item = query.substr(start, end - start);
    if (!item.empty()) {
      const auto eq = item.find('=');
      // Only the first '=' splits, so "a=b=c" gives the key "a" and the value "b=c". An item
      // without one becomes a key with an empty value.
      if (eq == std::string_view::npos) {
        pairs.emplace_back(decode(item), std::string());
      } else {
        pairs.emplace_back(decode(item.substr(0, eq)), decode(item.substr(eq + 1)));
      }
    }
    start = end + 1;
  }
  return pairs;
}

// Takes raw text, not text already encoded: '%' is encoded as well, so "%41" would become "%2541".
// A slash turns into "%2F" and stays inside the segment.
std::string encode_path_segment(std::string_view text) {
  const bool only_dots = !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = is_alpha(ch) || is_digit(ch) || ch == '-' || ch == '_' || ch == '~' || (ch == '.' && !only_dots);
    if (keep) {
      out += ch;
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Compares with the forms parse_url produces for web schemes: lower case, IPv6 in brackets, IPv4
// in four parts. Raw text such as "LOCALHOST" or "::1" gives false.
bool is_loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  if (host == "[::1]") return true;
  if (!host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return is_digit(c) || c == '.'; })) {
    in_addr addr{};
    const std::string text(host);
    if (inet_pton(AF_INET, text.c_str(), &addr) == 1) return (ntohl(addr.s_addr) >> 24) == 127;
  }
  return false;
}

}  // namespace varnex::platform
