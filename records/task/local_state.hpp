// The per-task local record `{attemptId}.json` in the engineering state
// folder: where the project folder is, which starter went into it, the last
// uploaded package and the submission receipt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/task/receipt.hpp"

#include "records/json/json.hpp"

namespace varnex::records {

// Describes the record kept on disk for one task attempt as plain value types, paired with
// constexpr declarations that tie members to JSON keys. EngLocalState is the root: it holds the
// list of StarterFile entries, then at most one LocalPackage and at most one receipt. The types
// store and compare values but check nothing, so agreement between hashes, sizes and ids is up to
// the code that fills them.
struct StarterFile {
  std::string path;
  std::string sha256;
  std::uint64_t bytes = 0;

  bool operator==(const StarterFile&) const = default;
};

// The tag argument carries no data; its type picks this overload, and since it names a type of
// this namespace, argument-dependent lookup can find the function here. A new member joins
// operator== by itself but needs its own field line below to reach the JSON.
constexpr auto json_declaration(json::tag<StarterFile>) {
  using R = StarterFile;
  return json::record<R>("StarterFile",
      json::field<&R::path>("path", json::required),
      json::field<&R::sha256>("sha256", json::required),
      json::field<&R::bytes>("bytes", json::required));
}

struct LocalPackage {
  std::string sha256;
  std::uint64_t bytes = 0;
  std::uint64_t fileCount = 0;
  std::string createdAt;
  // The three upload members may be empty, so a package can be recorded with no upload behind it.
  // None and an empty string are different values and compare unequal.
  std::optional<std::string> uploadId;
  std::optional<std::string> uploadStatus;
  std::optional<std::string> serverSha256;

  bool operator==(const LocalPackage&) const = default;
};

constexpr auto json_declaration(json::tag<LocalPackage>) {
  using R = LocalPackage;
  return json::record<R>("LocalPackage",
      json::field<&R::sha256>("sha256", json::required),
      json::field<&R::bytes>("bytes", json::required),
      json::field<&R::fileCount>("fileCount", json::required),
      json::field<&R::createdAt>("createdAt", json::required),
      json::field<&R::uploadId>("uploadId", json::optional),
      json::field<&R::uploadStatus>("uploadStatus", json::optional),
      json::field<&R::serverSha256>("serverSha256", json::optional));
}

struct EngLocalState {
  std::string attemptId;
  std::string projectDir;
  std::string starterRoot;
  std::string starterSha256;
  std::string materializedAt;
  std::vector<StarterFile> starterFiles;
  std::optional<LocalPackage> lastPackage;
  std::optional<EngReceipt> receipt;

  bool operator==(const EngLocalState&) const = default;
};

constexpr auto json_declaration(json::tag<EngLocalState>) {
  using R = EngLocalState;
  // Order counts as well as the keys, because the record also has an array form that goes by
  // position. The last two fields can be left off the array because they close the list, so a new
  // required field must not follow them.
  return json::record<R>("EngLocalState",
      json::field<&R::attemptId>("attemptId", json::required),
      json::field<&R::projectDir>("projectDir", json::required),
      json::field<&R::starterRoot>("starterRoot", json::required),
      json::field<&R::starterSha256>("starterSha256", json::required),
      json::field<&R::materializedAt>("materializedAt", json::required),
      json::field<&R::starterFiles>("starterFiles", json::required),
      // The array form may end before these two.
      json::field<&R::lastPackage>("lastPackage", json::defaulted),
      json::field<&R::receipt>("receipt", json::defaulted));
}

}  // namespace varnex::records
