/*
 * Feeds files and events piece by piece into one running SHA-256. The digest depends on call
 * order: files first, then events, then finish_hex.
 */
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
    // dump throws on text that is not valid UTF-8; the event still counts through its seq and
    // kind.
    return {};
  }
}

// The length is given because a view of the bare literal would end at the NUL and be empty.
constexpr std::string_view kZero("\0", 1);

}  // namespace

void PackageHash::add_files(const sync::FilePairs& files) {
  for (const auto& [path, text] : files) {
    begin_file(path);
    add_text(text);
    end_file();
  }
}

void PackageHash::begin_file(std::string_view path) {
  hash_.update(path);
  hash_.update(kZero);
}

void PackageHash::end_file() { hash_.update(kZero); }

void PackageHash::add_event(const Event& event) {
  hash_.update(fmt::format("{}", event.seq));
  hash_.update(kZero);
  hash_.update(event.kind);
  hash_.update(kZero);
  hash_.update(compact_payload(event.payload));
  hash_.update(kZero);
}

std::string compute_package_hash(const sync::FilePairs& files, const std::vector<Event>& events) {
  PackageHash hash;
  hash.add_files(files);
  for (const auto& event : events) hash.add_event(event);
  return hash.finish_hex();
}

}  // namespace varnex::submission
