// One package upload of a task as the platform tracks it (snake_case keys).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace varnex::records {

// Holds one upload with its status, its file list and, if there is one, the reason for its
// rejection. EngUpload contains the EngUploadFile entries by value, and its optional members keep
// "not given" apart from empty or zero.
struct EngUploadFile {
  std::string path;
  std::uint64_t size = 0;

  bool operator==(const EngUploadFile&) const = default;
};

constexpr auto json_declaration(json::tag<EngUploadFile>) {
  using R = EngUploadFile;
  return json::record<R>("EngUploadFile",
      json::field<&R::path>("path", json::required),
      json::field<&R::size>("size", json::required));
}

struct EngUpload {
  std::string id;
  std::string status;
  std::optional<std::string> original_filename;
  // None means the size was not given, while 0 is a size of zero bytes; falling back to 0 would
  // merge the two.
  std::optional<std::uint64_t> byte_size;
  std::optional<std::string> sha256;
  std::vector<EngUploadFile> file_list;
  // Code and detail are separate optionals, and neither is checked against status, so one may be
  // present without the other.
  std::optional<std::string> rejection_code;
  std::optional<std::string> rejection_detail;
  std::string created_at;

  bool operator==(const EngUpload&) const = default;
};

constexpr auto json_declaration(json::tag<EngUpload>) {
  using R = EngUpload;
  // A missing file_list becomes an empty vector, so after reading it looks the same as a list sent
  // empty.
  return json::record<R>("EngUpload",
      json::field<&R::id>("id", json::required),
      json::field<&R::status>("status", json::required),
      json::field<&R::original_filename>("original_filename", json::optional),
      json::field<&R::byte_size>("byte_size", json::optional),
      json::field<&R::sha256>("sha256", json::optional),
      json::field<&R::file_list>("file_list", json::defaulted),
      json::field<&R::rejection_code>("rejection_code", json::optional),
      json::field<&R::rejection_detail>("rejection_detail", json::optional),
      json::field<&R::created_at>("created_at", json::required));
}

}  // namespace varnex::records
