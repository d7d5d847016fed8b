// The Passport's records on the platform: the projects it holds, repository
// imports and their actions, a project's contribution and its report
// versions, and repositories of GitHub added to or removed from it. Each
// command sends its authorised requests and hands the platform's JSON on;
// nothing is stored locally.
//
// Threads: every command runs on a worker and blocks on the network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "records/passport/passport.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex::passport {

using records::passport::PassportWriteOutcome;
using records::passport::RepositoryRefusal;

// GET under the platform base URL; the reply checked with `label` and read
// as JSON ("{label}: unreadable response: {}" otherwise).
Result<nlohmann::json> passport_get(auth::AuthContext& auth, std::string_view path, std::string_view label);
// PUT or POST of a JSON body. A 4xx other than 401 is the refused outcome,
// not an error.
Result<PassportWriteOutcome> passport_send(auth::AuthContext& auth, std::string_view method, std::string_view path,
                                           std::string_view label, const nlohmann::json& body);

Result<nlohmann::json> projects_report_versions(auth::AuthContext& auth, std::string_view project_id);
Result<nlohmann::json> projects_context(auth::AuthContext& auth, std::string_view project_id);
Result<PassportWriteOutcome> projects_save_contribution(auth::AuthContext& auth, std::string_view project_id,
                                                        std::uint64_t expected_version,
                                                        const nlohmann::json& contribution);
Result<PassportWriteOutcome> projects_import_action(auth::AuthContext& auth, std::string_view job_id,
                                                    std::string_view action);
Result<nlohmann::json> projects_imports(auth::AuthContext& auth);
Result<nlohmann::json> projects_server_list(auth::AuthContext& auth);

// The import reply (with the preview added when it is an object), or the
// refusal of the preview or the import as a RepositoryRefusal's value.
Result<nlohmann::json> add_project(auth::AuthContext& auth, std::string_view repository, std::string_view contribution,
                                   const std::optional<std::string>& github_login);
Result<nlohmann::json> remove_project(auth::AuthContext& auth, std::string_view repo);

// add_project, remove_project; the projects_* bodies above are registered by
// projects::register_projects_commands.
void register_passport_commands(CommandTable& table, auth::AuthContext& auth);

}  // namespace varnex::passport
