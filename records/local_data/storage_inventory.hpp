// What the client keeps on this computer, place by place, as the settings
// screen shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace varnex::records {

struct StorageItem {
  std::string id;
  std::string label;
  std::optional<std::string> path{};  // null only when the folder is not set
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  bool removable = false;

  bool operator==(const StorageItem&) const = default;
};

constexpr auto json_declaration(json::tag<StorageItem>) {
  using R = StorageItem;
  return json::record<R>("StorageItem",
      json::field<&R::id>("id", json::required),
      json::field<&R::label>("label", json::required),
      json::field<&R::path>("path", json::optional),
      json::field<&R::bytes>("bytes", json::required),
      json::field<&R::files>("files", json::required),
      json::field<&R::removable>("removable", json::required));
}

struct StorageInventory {
  std::vector<StorageItem> items;
  std::uint64_t unsentSubmissions = 0;

  bool operator==(const StorageInventory&) const = default;
};

constexpr auto json_declaration(json::tag<StorageInventory>) {
  using R = StorageInventory;
  return json::record<R>("StorageInventory",
      json::field<&R::items>("items", json::required),
      json::field<&R::unsentSubmissions>("unsentSubmissions", json::required));
}

}  // namespace varnex::records
