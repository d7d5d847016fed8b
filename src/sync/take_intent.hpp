// What a take of the platform's copy ("Use server version") is about to do,
// kept in `.varnex/take-remote.json` from before its first write until it is
// done: a run killed part way leaves the workspace half the platform's, and
// the next start finishes the take from this file instead of showing the
// conflict as if the local work were untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "records/json/json.hpp"

namespace varnex::sync {

struct TakenFile {
  std::string path;  // normal workspace path
  std::string text;
};
constexpr auto json_declaration(json::tag<TakenFile>) {
  using R = TakenFile;
  return json::record<R>("TakenFile", json::field<&R::path>("path", json::required),
                         json::field<&R::text>("text", json::required));
}

struct TakeIntent {
  std::uint64_t conflict_server_rev = 0;
  std::vector<TakenFile> files;  // byte order of the paths
};
constexpr auto json_declaration(json::tag<TakeIntent>) {
  using R = TakeIntent;
  return json::record<R>("TakeIntent", json::field<&R::conflict_server_rev>("conflict_server_rev", json::required),
                         json::field<&R::files>("files", json::required));
}

// Written whole (the atomic writer) below the workspace's `.varnex`.
Result<void> save_take_intent(const std::filesystem::path& root, const TakeIntent& intent);
// None when there is none, or it cannot be read as one.
std::optional<TakeIntent> load_take_intent(const std::filesystem::path& root);
// Whether one is there, read or not.
bool take_intent_present(const std::filesystem::path& root);
void remove_take_intent(const std::filesystem::path& root);

}  // namespace varnex::sync
