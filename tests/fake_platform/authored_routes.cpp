/*
 * Builds the JSON of an authored task view from its parts, leaving out the members whose part is
 * none. The envelope wraps that view with a fixed server time, and both file lists go through the
 * same helper.
 */
#include "fake_platform/authored_routes.hpp"

namespace varnex::fake {

// Starting from an array makes an empty list come out as [] and not as null.
nlohmann::json authored_files_json(const FileList& files) {
  auto list = nlohmann::json::array();
  for (const auto& [path, content] : files) list.push_back({{"path", path}, {"content", content}});
  return list;
}

nlohmann::json authored_view_json(std::string_view attempt_id, const AuthoredViewParts& parts) {
  nlohmann::json attempt = {{"id", attempt_id}, {"status", "active"}};
  if (parts.consented_at) attempt["consentedAt"] = *parts.consented_at;
  // Starting from an object keeps the workspace member as {} when its three parts are all none.
  nlohmann::json workspace = nlohmann::json::object();
  if (parts.workspace_files) workspace["files"] = authored_files_json(*parts.workspace_files);
  if (parts.revision) workspace["revision"] = *parts.revision;
  if (parts.files_sha256) workspace["filesSha256"] = *parts.files_sha256;
  return {{"attempt", attempt},
          {"task", {{"title", "Shop checkout"}, {"starterFiles", authored_files_json(parts.starter)}}},
          {"workspace", workspace}};
}

nlohmann::json authored_view_envelope_json(std::string_view attempt_id, const AuthoredViewParts& parts) {
  return {{"view", authored_view_json(attempt_id, parts)}, {"serverNow", "2026-12-15T10:00:00+00:00"}};
}

}  // namespace varnex::fake
