// Authored-task answers for suites that play the platform: the authored view
// with its starter and website copy, and the file lists inside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnex::fake {

using FileList = std::vector<std::pair<std::string, std::string>>;

// [{"path": …, "content": …}, …] in the given order.
nlohmann::json authored_files_json(const FileList& files);

struct AuthoredViewParts {
  // consentedAt; none leaves the member out.
  std::optional<nlohmann::json> consented_at = "2026-12-15T09:00:00+00:00";
  FileList starter = {{"README.md", "# Shop\n"}};
  // The website copy; none leaves /workspace/files out.
  std::optional<FileList> workspace_files = FileList{};
  // none leaves /workspace/revision out.
  std::optional<nlohmann::json> revision = 1;
  std::optional<std::string> files_sha256;
};

// An authored view: attempt {id, consentedAt}, task {title, starterFiles},
// workspace {revision, files, filesSha256}.
nlohmann::json authored_view_json(std::string_view attempt_id, const AuthoredViewParts& parts = {});
// {"view": authored_view_json(...)}
nlohmann::json authored_view_envelope_json(std::string_view attempt_id, const AuthoredViewParts& parts = {});

}  // namespace varnex::fake
