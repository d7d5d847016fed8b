// Sending a reviewed connected project to the Passport: the collection
// manifest the page describes the review with, the package built again from
// the disk and checked file by file against it, the multipart request, and
// what is recorded on the link (the pending attempt, the last upload and
// its history) and in the link's baseline file.
//
// Threads: projects_upload runs on a worker and blocks on the network;
// package_project runs on the blocking pool. The link store's lock is held
// only inside each update of the store, never across packing or a request.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/app_state.hpp"
#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "records/projects/link_store.hpp"
#include "records/projects/upload.hpp"

namespace varnex::project_upload {

using records::projects::ManifestFile;
using records::projects::ManifestHead;
using records::projects::ProjectUploadResult;
using records::projects::UploadRecord;

inline constexpr std::size_t kUploadPackageMaxBytes = 5'242'880;
inline constexpr std::size_t kUploadHistoryMax = 50;
inline constexpr std::chrono::seconds kUploadTimeout{180};

// The manifest text read strictly: one JSON value, only white space after
// it, no repeated keys, nesting up to 128; records may be arrays of their
// values. The error is the reader's text with its line and column.
std::expected<ManifestHead, std::string> parse_manifest(std::string_view text);

// The listed files read again from `folder` (the link's real folder), each
// checked against its review, packed in list order into a ZIP archive in
// memory. Reads only; writes nothing and takes no lock.
Result<std::string> package_project(const std::filesystem::path& folder, const std::vector<ManifestFile>& files);

struct UploadTextPart {
  std::string name;
  std::string value;
};

// The multipart/form-data body: the package as the part "file", then the
// text parts in order, then the closing line; every line ends with CR LF.
std::string build_multipart_body(std::string_view boundary, std::string_view package,
                                 const std::vector<UploadTextPart>& parts, std::string_view file_name);

// "varnex-" and 32 lower-case hexadecimal digits of a fresh random UUID.
std::string new_upload_boundary();

// Under the link store's lock: on the link with exactly this id, the key
// "upload/{name key}", no pending record, a zero-count review at the upload,
// the record at the head of the history (at most 50 kept) and as the last
// upload. No such link: nothing changes.
Result<void> record_upload(AppState& state, const UploadRecord& record, std::string_view link_id,
                           std::string_view name_key);

struct UploadSettings {
  std::chrono::milliseconds timeout = kUploadTimeout;
};

Result<ProjectUploadResult> projects_upload(AppState& state, std::string_view link_id, std::string_view name,
                                            std::string_view manifest, std::string_view intent,
                                            const std::optional<std::string>& content_hash,
                                            const UploadSettings& settings = {});

void register_project_upload_commands(CommandTable& table, AppState& state);

}  // namespace varnex::project_upload
