// Simulation-session answers for suites that play the platform: whole,
// valid records that a test changes where its case needs.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varnex::fake {

// The answer of GET "/api/sim/sessions/{id}": a desktop assignment with
// consent policy "v1", state revision 3 and no workspace files.
nlohmann::json full_session_json(std::string_view id = "s-1");

// The same with the saved workspace's "files" member set to `files`.
nlohmann::json full_session_with_files(const nlohmann::json& files, std::string_view id = "s-1");

// An invitation preview that is available.
nlohmann::json invitation_preview_json(std::string_view organization = "Acme", std::string_view title = "Billing fix");

// One inbox invitation with every field present.
nlohmann::json inbox_invitation_json(std::string_view id);

}  // namespace varnex::fake
