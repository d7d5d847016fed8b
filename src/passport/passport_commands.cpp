// The command rows of the Passport's GitHub repositories. Its projects_* rows
// live with the other projects_* rows, in projects/.
#include "command/command_row.hpp"
#include "passport/passport.hpp"

namespace varnex::passport {

void register_passport_commands(CommandTable& table, auth::AuthContext& auth) {
  using namespace args;
  table.add(async_command(
      "add_project", with_args(text("repository"), text("contribution"), optional_text("githubLogin")),
      [&auth](const std::string& repository, const std::string& contribution, const std::optional<std::string>& login) {
        return add_project(auth, repository, contribution, login);
      }));
  table.add(async_command("remove_project", with_args(text("repo")),
                          [&auth](const std::string& repo) { return remove_project(auth, repo); }));
}

}  // namespace varnex::passport
