// The collection manifest and the upload package built from it.
#include <algorithm>

#include <fmt/format.h>

#include "collect/scan.hpp"
#include "project_upload/project_upload.hpp"
#include "projects/project_lookup.hpp"
#include "records/json/json.hpp"
#include "util/sha256.hpp"
#include "zip/zip.hpp"

namespace varnex::project_upload {

namespace {

// Every entry gets this time, so the same reviewed files give the same
// archive whatever their own times.
constexpr zip::DosDateTime kPackageEntryTime{2000, 1, 1, 0, 0, 0};

// A folder of the path (not its last part) that the scan never enters. The
// scan cannot list such a file, so only a faulty or forged manifest names
// one, and ".git/config" may hold tokens.
bool lies_in_excluded_folder(std::string_view path) {
  const auto names = collect::excluded_folder_names();
  std::size_t start = 0;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
    const std::string_view part = path.substr(start, slash - start);
    if (std::find(names.begin(), names.end(), part) != names.end()) return true;
    start = slash + 1;
  }
  return false;
}

AppError changed_after_review(std::string_view path) {
  return AppError::integrity(fmt::format("{} changed after you reviewed it; review the project again", path));
}

}  // namespace

std::expected<ManifestHead, std::string> parse_manifest(std::string_view text) {
  auto head = json::read_json<ManifestHead>(text);
  if (!head) return std::unexpected(head.error().display());
  return std::move(*head);
}

Result<std::string> package_project(const std::filesystem::path& folder, const std::vector<ManifestFile>& files) {
  zip::Writer writer(zip::WriterOptions{kPackageEntryTime, zip::Utf8Flag::WhenNotAscii});
  for (const auto& file : files) {
    // Both before any read: they hold for a file that no longer exists.
    if (collect::is_ai_transcript_path(file.path)) {
      return fail(AppError::integrity(fmt::format(
          "{} is an AI tool transcript or chat history file; these are never uploaded with project files", file.path)));
    }
    if (lies_in_excluded_folder(file.path)) {
      return fail(AppError::integrity(
          fmt::format("{} lies in a folder that Varnex never collects; review the project again", file.path)));
    }
    auto bytes = projects::read_project_file(folder, file.path);
    if (!bytes) {
      return fail(AppError::integrity(
          fmt::format("{} could not be read again ({})", file.path, projects::describe_path_refusal(bytes.error()))));
    }
    // The length first: a file that grew is not hashed at all.
    if (bytes->size() != file.size) return fail(changed_after_review(file.path));
    if (sha256_hex(*bytes) != file.sha256) return fail(changed_after_review(file.path));
    if (auto added = writer.add(file.path, *bytes); !added) return fail(std::move(added.error()));
  }
  auto archive = writer.finish();
  if (!archive) return fail(std::move(archive.error()));
  if (archive->size() > kUploadPackageMaxBytes) {
    return fail(AppError::execution(
        "even without dependency and build folders this project is over 5 MB once packed; remove large files from the "
        "upload or connect a smaller folder"));
  }
  return std::move(*archive);
}

}  // namespace varnex::project_upload
