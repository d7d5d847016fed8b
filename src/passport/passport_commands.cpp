// The command rows of the Passport records.
#include "command/command_row.hpp"
#include "passport/passport.hpp"

namespace varnex::passport {

void register_passport_commands(CommandTable& table) {
  using namespace args;
  const json::WriteResult as_record;
  table.add(async_command("projects_server_list", with_args(), [] { return projects_server_list(); }));
  table.add(async_command("projects_imports", with_args(), [] { return projects_imports(); }));
  table.add(async_command(
      "projects_import_action", with_args(text("jobId"), text("action")),
      [](const std::string& job, const std::string& action) { return projects_import_action(job, action); },
      as_record));
  table.add(async_command("projects_context", with_args(text("projectId")),
                          [](const std::string& id) { return projects_context(id); }));
  table.add(async_command(
      "projects_save_contribution", with_args(text("projectId"), count("expectedVersion"), json_value("contribution")),
      [](const std::string& id, std::uint64_t version, const nlohmann::json& contribution) {
        return projects_save_contribution(id, version, contribution);
      },
      as_record));
  table.add(async_command("projects_report_versions", with_args(text("projectId")),
                          [](const std::string& id) { return projects_report_versions(id); }));
  table.add(async_command(
      "add_project", with_args(text("repository"), text("contribution"), optional_text("githubLogin")),
      [](const std::string& repository, const std::string& contribution, const std::optional<std::string>& login) {
        return add_project(repository, contribution, login);
      }));
  table.add(async_command("remove_project", with_args(text("repo")),
                          [](const std::string& repo) { return remove_project(repo); }));
}

}  // namespace varnex::passport
