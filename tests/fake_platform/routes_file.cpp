// Routes scripted from JSON, and requests written as JSON lines: the form the
// fake-platform program reads and writes for scripted end-to-end checks.
#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "fake_platform/fake_platform.hpp"

namespace varnex::fake {
namespace {

using ordered_json = nlohmann::ordered_json;

// Each refusal of a route file ends here, and the caller's place comes first in the text, as in
// "routes: route 0 reply 0: "status" must be an integer".
[[noreturn]] void fault(const std::string& where, const std::string& what) {
  throw std::runtime_error("routes: " + where + ": " + what);
}

std::string unbase64(const std::string& text, const std::string& where) {
  // Four characters carry three bytes; the extra 3 leave room when the length is no multiple of
  // four.
  std::string out(3 * (text.size() / 4) + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || text.size() % 4 != 0) fault(where, "\"body_base64\" is not base64");
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  // "YQ==" decodes to n = 3; its two '=' take size down to 1, which leaves "a".
  out.resize(size);
  return out;
}

// Keys that are absent leave the Reply's defaults in place. An unknown key is a fault, so a
// misspelt "stauts" can't pass as a reply with the default status.
Reply reply_from_json(const ordered_json& j, const std::string& where) {
  if (!j.is_object()) fault(where, "a reply must be an object");
  Reply r;
  for (const auto& [key, value] : j.items()) {
    if (key == "status") {
      if (!value.is_number_integer()) fault(where, "\"status\" must be an integer");
      r.status = value.get<int>();
    } else if (key == "headers") {
      if (!value.is_object()) fault(where, "\"headers\" must be an object of texts");
      for (const auto& [name, v] : value.items()) {
        if (!v.is_string()) fault(where, "header \"" + name + "\" must be a text");
        r.headers.emplace_back(name, v.get<std::string>());
      }
    } else if (key == "body") {
      if (!value.is_string()) fault(where, "\"body\" must be a text");
      r.body = value.get<std::string>();
    } else if (key == "body_base64") {
      if (!value.is_string()) fault(where, "\"body_base64\" must be a text");
      r.body = unbase64(value.get<std::string>(), where);
    } else if (key == "json") {
      // The value is written out as compact JSON whatever its type, so the text "invited" is
      // served with its quotes.
      r.body = value.dump();
    } else if (key == "delay_ms") {
      // The parser stores a whole number without a minus sign as unsigned, so -1 and 1.5 are both
      // refused here.
      if (!value.is_number_unsigned()) fault(where, "\"delay_ms\" must be a non-negative integer");
      r.delay = std::chrono::milliseconds(value.get<std::int64_t>());
    } else if (key == "hang") {
      if (!value.is_boolean()) fault(where, "\"hang\" must be true or false");
      r.hang = value.get<bool>();
    } else if (key == "disconnect") {
      if (!value.is_boolean()) fault(where, "\"disconnect\" must be true or false");
      r.disconnect = value.get<bool>();
    } else {
      fault(where, "unknown key \"" + key + "\"");
    }
  }
  // All three keys write r.body, so with two of them the later one in the file would silently win.
  if ((j.contains("json") ? 1 : 0) + (j.contains("body") ? 1 : 0) + (j.contains("body_base64") ? 1 : 0) > 1) {
    fault(where, "give \"body\", \"body_base64\" or \"json\", not both");
  }
  // This waits until the loop is done, because "headers" may come after "json" in the file and a
  // Content-Type given there must win.
  if (j.contains("json") && !find_header(r.headers, "Content-Type")) r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

std::string base64(std::string_view bytes) {
  // Each started group of three bytes takes four characters, and EVP_EncodeBlock also writes a
  // closing NUL: 4 bytes need 9, and the resize to n then leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The platform reports the digest of what arrived in its storage; a scripted
// reply names it with this text and gets the latest PUT body's SHA-256.
constexpr std::string_view kLastPutDigest = "{last_put_sha256}";

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half goes first, so byte 0xba becomes "ba".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

// Walks the log from its newest entry and hashes the first PUT it meets, whatever its path.
// Without a PUT the digest is an empty text.
std::string last_put_digest(const FakePlatform& server) {
  const auto seen = server.requests();
  for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
    if (it->method == "PUT") return sha256_hex(it->body);
  }
  return "";
}

// Takes its own copy of the reply, so the scripted one keeps the marker and a later request gets
// the digest that is current then.
Reply with_digest(const FakePlatform& server, Reply reply) {
  if (reply.body.find(kLastPutDigest) == std::string::npos) return reply;
  const std::string digest = last_put_digest(server);
  // The search goes on behind the inserted digest. With an empty digest the marker is simply cut
  // out: "={last_put_sha256}=" becomes "==".
  for (auto at = reply.body.find(kLastPutDigest); at != std::string::npos;
       at = reply.body.find(kLastPutDigest, at + digest.size())) {
    reply.body.replace(at, kLastPutDigest.size(), digest);
  }
  return reply;
}

// "advance_on": "METHOD PATH" (PATH may end in "*"): the route answers with
// the reply numbered by how many such requests have arrived, so what it
// serves follows the client's actions, not how often the route was asked.
struct Trigger {
  std::string method;
  std::string path;
  bool prefix = false;

  // Compares the path without its query. The prefix "/task/" matches "/task/start" but not
  // "/taskx".
  bool matches(const RecordedRequest& r) const {
    return r.method == method && (prefix ? r.path.starts_with(path) : r.path == path);
  }
};

Trigger trigger_from_json(const ordered_json& j, const std::string& where) {
  // Anything but a text becomes "", which has no space and so meets the same fault below.
  const std::string text = j.is_string() ? j.get<std::string>() : "";
  const auto space = text.find(' ');
  // Refuses "POST" (no space), " /x" (no method) and "POST " (no path).
  if (space == std::string::npos || space == 0 || space + 1 == text.size()) {
    fault(where, "\"advance_on\" must be a text \"METHOD PATH\"");
  }
  Trigger t{text.substr(0, space), text.substr(space + 1)};
  if (t.path.ends_with('*')) {
    t.path.pop_back();
    t.prefix = true;
  }
  return t;
}

}  // namespace

// Routes are registered one by one as they are checked, so a fault in route 2 leaves routes 0 and
// 1 in place. The handlers keep a reference to `server`.
void load_routes(FakePlatform& server, std::string_view json_text) {
  ordered_json doc;
  try {
    doc = ordered_json::parse(json_text);
  } catch (const std::exception& e) {
    fault("file", e.what());
  }
  if (!doc.is_object() || !doc.contains("routes") || !doc["routes"].is_array()) {
    fault("file", "expected an object with a \"routes\" array");
  }
  std::size_t index = 0;
  for (const auto& route : doc["routes"]) {
    const std::string where = "route " + std::to_string(index++);
    if (!route.is_object()) fault(where, "a route must be an object");
    if (!route.contains("method") || !route["method"].is_string()) fault(where, "\"method\" text required");
    if (!route.contains("path") || !route["path"].is_string()) fault(where, "\"path\" text required");
    if (!route.contains("replies") || !route["replies"].is_array() || route["replies"].empty()) {
      fault(where, "\"replies\" must be a non-empty array");
    }
    std::vector<Reply> replies;
    for (const auto& reply : route["replies"]) {
      // The size before the push is the index of this reply, counted from 0.
      replies.push_back(reply_from_json(reply, where + " reply " + std::to_string(replies.size())));
    }
    Route r = server.on(route["method"].get<std::string>(), route["path"].get<std::string>());
    if (route.contains("advance_on")) {
      const Trigger trigger = trigger_from_json(route["advance_on"], where);
      // One handler serves every reply of the route. It counts the matches in the whole request
      // log at each call, so clearing the log starts the count again.
      r.handle([&server, trigger, replies = std::move(replies)](const RecordedRequest&) {
        std::size_t seen = 0;
        for (const auto& request : server.requests()) seen += trigger.matches(request) ? 1 : 0;
        // With three replies, no match picks index 0 and five matches pick index 2. The array was
        // checked to be non-empty, so size() - 1 can't wrap.
        return with_digest(server, replies[std::min(seen, replies.size() - 1)]);
      });
      continue;
    }
    for (auto& reply : replies) {
      // Each handle() call adds one step to the route's sequence.
      r.handle([&server, reply = std::move(reply)](const RecordedRequest&) { return with_digest(server, reply); });
    }
  }
}

std::string request_to_json_line(const RecordedRequest& request) {
  ordered_json line = ordered_json::object();
  line["method"] = request.method;
  line["target"] = request.target;
  ordered_json headers = ordered_json::array();
  // Pairs in an array, not an object, keep the order of the headers and any repeated names.
  for (const auto& [name, value] : request.headers) headers.push_back({name, value});
  line["headers"] = headers;
  line["body"] = request.body;
  try {
    // A strict dump throws type_error on bytes that aren't UTF-8, and it escapes line breaks, so
    // the result stays on one line.
    return line.dump();
  } catch (const nlohmann::json::type_error&) {
    // Not UTF-8: give the bytes as base64 instead.
    line.erase("body");
    line["body_base64"] = base64(request.body);
    // The target or a header may hold such bytes too; `replace` puts U+FFFD in their place instead
    // of throwing again.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

}  // namespace varnex::fake
