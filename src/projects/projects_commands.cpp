// The command rows of projects: the connected ones on this computer and the
// Passport's on the platform.
#include "command/command_row.hpp"
#include "passport/passport.hpp"
#include "projects/projects.hpp"
#include "records/json/json.hpp"

namespace varnex::projects {

// Each row ties a command name to the arguments it reads and to a handler. Arguments and handler
// parameters correspond by position, so both must change together: two neighbouring text arguments
// swapped on one side only would still compile, and would hand the name in as the link id. The
// handlers keep references into `state`, so it must outlive every use of the table.
void register_projects_commands(CommandTable& table, AppState& state) {
  using App = std::reference_wrapper<AppHandle>;
  // Passed to the rows that answer link views and to two of the Passport rows; the other rows
  // leave the argument out and take the helper's default.
  const json::WriteResult as_record;
  table.add(sync_command("projects_links", with_args(), [&state] { return projects_links(state); }, as_record));
  // Async because the handler waits until the user has answered the folder dialog. `App` is a
  // reference wrapper, so get() hands on the handle itself and not a copy.
  table.add(async_command("projects_pick_folder", with_args(args::app()),
                          [&state](App app) { return projects_pick_folder(state, app.get()); }));
  table.add(sync_command(
      "projects_connect", with_args(args::text("folder"), args::text("name")),
      [&state](const std::string& folder, const std::string& name) { return projects_connect(state, folder, name); },
      as_record));
  table.add(sync_command(
      "projects_rename", with_args(args::text("linkId"), args::text("name")),
      [&state](const std::string& id, const std::string& name) { return projects_rename(state, id, name); },
      as_record));
  // The list arrives by value so that it can be moved on into projects_set_exclusions, which takes
  // its vector by value too.
  table.add(sync_command("projects_set_exclusions", with_args(args::text("linkId"), args::text_list("exclusions")),
                         [&state](const std::string& id, std::vector<std::string> list) {
                           return projects_set_exclusions(state, id, std::move(list));
                         },
                         as_record));
  table.add(sync_command("projects_save_check", with_args(args::text("linkId"), args::record<CheckRecord>("check")),
                         [&state](const std::string& id, const CheckRecord& check) {
                           return projects_save_check(state, id, check);
                         }));
  table.add(sync_command("projects_unlink", with_args(args::text("linkId")),
                         [&state](const std::string& id) { return projects_unlink(state, id); }));
  table.add(sync_command("projects_baseline", with_args(args::text("linkId")),
                         [&state](const std::string& id) { return projects_baseline(state, id); }));
  table.add(sync_command("projects_clear_pending", with_args(args::text("linkId")),
                         [&state](const std::string& id) { return projects_clear_pending(state, id); }));
  table.add(sync_command("projects_open_folder", with_args(args::app(), args::text("linkId"), args::text("with")),
                         [&state](App app, const std::string& id, const std::string& with) {
                           return projects_open_folder(state, app.get(), id, with);
                         }));
  // projectId is optional here because only the "project" target needs it; projects_open_web
  // refuses that target when the id is absent. The handler uses no `state` and so captures
  // nothing.
  table.add(sync_command("projects_open_web", with_args(args::app(), args::text("target"), args::optional_text("projectId")),
                         [](App app, const std::string& target, const std::optional<std::string>& id) {
                           return projects_open_web(app.get(), target, id);
                         }));
  // The Passport's projects on the platform: their bodies are the Passport's
  // requests, sent with the one sign-in.
  auth::AuthContext& auth = state.auth;
  // `auth` is a local reference, but capturing it by reference binds the handler to state.auth
  // itself, so the handlers remain valid after this function has returned.
  table.add(async_command("projects_server_list", with_args(), [&auth] { return passport::projects_server_list(auth); }));
  table.add(async_command("projects_imports", with_args(), [&auth] { return passport::projects_imports(auth); }));
  table.add(async_command(
      "projects_import_action", with_args(args::text("jobId"), args::text("action")),
      [&auth](const std::string& job, const std::string& action) {
        return passport::projects_import_action(auth, job, action);
      },
      as_record));
  table.add(async_command("projects_context", with_args(args::text("projectId")),
                          [&auth](const std::string& id) { return passport::projects_context(auth, id); }));
  // The version reaches the handler as an unsigned 64-bit number, and the contribution is handed
  // on as plain JSON without being turned into a record type here.
  table.add(async_command(
      "projects_save_contribution",
      with_args(args::text("projectId"), args::count("expectedVersion"), args::json_value("contribution")),
      [&auth](const std::string& id, std::uint64_t version, const nlohmann::json& contribution) {
        return passport::projects_save_contribution(auth, id, version, contribution);
      },
      as_record));
  table.add(async_command("projects_report_versions", with_args(args::text("projectId")),
                          [&auth](const std::string& id) { return passport::projects_report_versions(auth, id); }));
}

}  // namespace varnex::projects
