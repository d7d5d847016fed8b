// The items of a project scan as the collect_list result lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace varnex {

struct ScanFile {
  std::string path;
  std::uint64_t size = 0;  // bytes
};
constexpr auto json_declaration(json::tag<ScanFile>) {
  using R = ScanFile;
  return json::record<R>("ScanFile",
                         json::field<&R::path>("path", json::required),
                         json::field<&R::size>("size", json::required));
}

struct SkippedFile {
  std::string path;
  std::string reason;  // the scan's fixed reason word
  std::optional<std::string> detail;
};
constexpr auto json_declaration(json::tag<SkippedFile>) {
  using R = SkippedFile;
  return json::record<R>("SkippedFile",
                         json::field<&R::path>("path", json::required),
                         json::field<&R::reason>("reason", json::required),
                         json::field<&R::detail>("detail", json::optional | json::omit_absent));
}

// The answer of collect_list: what a project folder offers for collection.
struct CollectListing {
  std::string rootName;                     // the project folder's display name
  std::vector<ScanFile> files;              // in walk order
  std::vector<SkippedFile> skipped;         // in walk order
  std::vector<std::string> attributePaths;  // the ".gitattributes" files met, in walk order
};
constexpr auto json_declaration(json::tag<CollectListing>) {
  using R = CollectListing;
  return json::record<R>("CollectListing",
                         json::field<&R::rootName>("rootName", json::required),
                         json::field<&R::files>("files", json::required),
                         json::field<&R::skipped>("skipped", json::required),
                         json::field<&R::attributePaths>("attributePaths", json::required));
}

}  // namespace varnex
