// The command rows of the Passport records.
#include "command/command_row.hpp"
#include "passport/passport.hpp"

namespace varnex::passport {

void register_passport_commands(CommandTable& table, auth::AuthContext& auth) {
  using namespace args;
  const json::WriteResult as_record;
  table.add(async_command("projects_server_list", with_args(), [&auth] { return projects_server_list(auth); }));
  table.add(async_command("projects_imports", with_args(), [&auth] { return projects_imports(auth); }));
  table.add(async_command(
      "projects_import_action", with_args(text("jobId"), text("action")),
      [&auth](const std::string& job, const std::string& action) { return projects_import_action(auth, job, action); },
      as_record));
  table.add(async_command("projects_context", with_args(text("projectId")),
                          [&auth](const std::string& id) { return projects_context(auth, id); }));
  table.add(async_command(
      "projects_save_contribution", with_args(text("projectId"), count("expectedVersion"), json_value("contribution")),
      [&auth](const std::string& id, std::uint64_t version, const nlohmann::json& contribution) {
        return projects_save_contribution(auth, id, version, contribution);
      },
      as_record));
  table.add(async_command("projects_report_versions", with_args(text("projectId")),
                          [&auth](const std::string& id) { return projects_report_versions(auth, id); }));
  table.add(async_command(
      "add_project", with_args(text("repository"), text("contribution"), optional_text("githubLogin")),
      [&auth](const std::string& repository, const std::string& contribution, const std::optional<std::string>& login) {
        return add_project(auth, repository, contribution, login);
      }));
  table.add(async_command("remove_project", with_args(text("repo")),
                          [&auth](const std::string& repo) { return remove_project(auth, repo); }));
}

}  // namespace varnex::passport
