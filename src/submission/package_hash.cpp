#include <fmt/format.h>

#include "submission/submission.hpp"
#include "util/sha256.hpp"

namespace varnex::submission {
namespace {

std::string compact_payload(const nlohmann::json& payload) {
  // nlohmann's objects keep their keys in byte order, so the text is the
  // same whatever order the log line had.
  try {
    return payload.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

}  // namespace

std::string compute_package_hash(const sync::FilePairs& files, const std::vector<Event>& events) {
  static constexpr std::string_view kZero("\0", 1);
  Sha256 hash;
  for (const auto& [path, text] : files) {
    hash.update(path);
    hash.update(kZero);
    hash.update(text);
    hash.update(kZero);
  }
  for (const auto& event : events) {
    hash.update(fmt::format("{}", event.seq));
    hash.update(kZero);
    hash.update(event.kind);
    hash.update(kZero);
    hash.update(compact_payload(event.payload));
    hash.update(kZero);
  }
  return hash.finish_hex();
}

}  // namespace varnex::submission
