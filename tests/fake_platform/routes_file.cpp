// Routes scripted from JSON, and requests written as JSON lines: the form the
// fake-platform program reads and writes for scripted end-to-end checks.
#include <openssl/evp.h>

#include <stdexcept>

#include "fake_platform/fake_platform.hpp"

namespace varnex::fake {
namespace {

using ordered_json = nlohmann::ordered_json;

[[noreturn]] void fault(const std::string& where, const std::string& what) {
  throw std::runtime_error("routes: " + where + ": " + what);
}

std::string unbase64(const std::string& text, const std::string& where) {
  std::string out(3 * (text.size() / 4) + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || text.size() % 4 != 0) fault(where, "\"body_base64\" is not base64");
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  out.resize(size);
  return out;
}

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
      r.body = value.dump();
    } else if (key == "delay_ms") {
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
  if ((j.contains("json") ? 1 : 0) + (j.contains("body") ? 1 : 0) + (j.contains("body_base64") ? 1 : 0) > 1) {
    fault(where, "give \"body\", \"body_base64\" or \"json\", not both");
  }
  if (j.contains("json") && !find_header(r.headers, "Content-Type")) r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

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
    Route r = server.on(route["method"].get<std::string>(), route["path"].get<std::string>());
    std::size_t step = 0;
    for (const auto& reply : route["replies"]) {
      r.reply(reply_from_json(reply, where + " reply " + std::to_string(step++)));
    }
  }
}

std::string request_to_json_line(const RecordedRequest& request) {
  ordered_json line = ordered_json::object();
  line["method"] = request.method;
  line["target"] = request.target;
  ordered_json headers = ordered_json::array();
  for (const auto& [name, value] : request.headers) headers.push_back({name, value});
  line["headers"] = headers;
  line["body"] = request.body;
  try {
    return line.dump();
  } catch (const nlohmann::json::type_error&) {
    // Not UTF-8: give the bytes as base64 instead.
    line.erase("body");
    line["body_base64"] = base64(request.body);
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

}  // namespace varnex::fake
