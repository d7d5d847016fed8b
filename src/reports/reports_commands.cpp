// The command rows of the report requests and the report's local copy.
#include "command/command_row.hpp"
#include "records/json/json.hpp"
#include "reports/reports.hpp"

namespace varnex::reports {

// The handlers keep references into state, so it must outlive the table. Each handler takes its
// arguments in the order its with_args lists them.
void register_reports_commands(CommandTable& table, AppState& state) {
  using App = std::reference_wrapper<AppHandle>;
  // Given to the commands whose results are records; those that return nothing or plain JSON leave
  // it out.
  const json::WriteResult as_record;
  table.add(sync_command("report_local_folder", with_args(args::text("projectId")),
                         [&state](const std::string& id) { return report_local_folder(state, id); }, as_record));
  // Asynchronous because the picker waits for the candidate, which must not hold up the main
  // thread. The app handle arrives in a reference wrapper, so get() passes on the handle itself.
  table.add(async_command("report_pick_folder", with_args(args::app(), args::text("projectId")),
                          [&state](App app, const std::string& id) { return report_pick_folder(state, app.get(), id); },
                          as_record));
  table.add(sync_command("report_forget_folder", with_args(args::text("projectId")),
                         [&state](const std::string& id) { return report_forget_folder(state, id); }, as_record));
  // Both line numbers are counts and the other arguments are texts, so swapping two of a kind in
  // one of these lists would still compile.
  table.add(sync_command("report_check_local",
                         with_args(args::text("projectId"), args::text("path"), args::count("startLine"),
                                   args::count("endLine"), args::text("citedSha256"), args::optional_text("fileBlobSha")),
                         [&state](const std::string& id, const std::string& path, std::uint64_t start,
                                  std::uint64_t end, const std::string& cited, const std::optional<std::string>& blob) {
                           return report_check_local(state, id, path, start, end, cited, blob);
                         },
                         as_record));
  table.add(sync_command("report_open_in_editor",
                         with_args(args::text("projectId"), args::text("editor"), args::text("path"), args::count("line")),
                         [&state](const std::string& id, const std::string& editor, const std::string& path,
                                  std::uint64_t line) { return report_open_in_editor(state, id, editor, path, line); }));
  table.add(sync_command("report_open_web", with_args(args::app(), args::text("target"), args::optional_text("id")),
                         [](App app, const std::string& target, const std::optional<std::string>& id) {
                           return report_open_web(app.get(), target, id);
                         }));

  using args::text;
  // Capturing this local reference binds the handlers to state.auth itself, not to the local name,
  // so they stay valid after this function returns for as long as state lives.
  auth::AuthContext& auth = state.auth;
  // Each request from here on blocks on the network, so its row is asynchronous.
  table.add(async_command("report_project", with_args(text("projectId")),
                          [&auth](const std::string& id) { return report_project(auth, id); }));
  table.add(async_command(
      "report_compare", with_args(text("projectId"), text("otherId")),
      [&auth](const std::string& id, const std::string& other) { return report_compare(auth, id, other); }));
  // The history is passed on whole; report_ask itself cuts it to the last six usable turns.
  table.add(
      async_command("report_ask", with_args(text("projectId"), text("question"), args::record_list<AskTurn>("history")),
                    [&auth](const std::string& id, const std::string& question, const std::vector<AskTurn>& history) {
                      return report_ask(auth, id, question, history);
                    }));
  // All six arguments are texts, so the compiler cannot catch a swap: the names, the handler's
  // parameters and the call must be kept in the same order by hand.
  table.add(async_command(
      "report_add_note",
      with_args(text("projectId"), text("repo"), text("findingId"), text("kind"), text("reason"), text("proposed")),
      [&auth](const std::string& id, const std::string& repo, const std::string& finding, const std::string& kind,
              const std::string& reason, const std::string& proposed) {
        return report_add_note(auth, id, repo, finding, kind, reason, proposed);
      }));
  table.add(async_command("report_withdraw_note", with_args(text("noteId")),
                          [&auth](const std::string& id) { return report_withdraw_note(auth, id); }));
}

}  // namespace varnex::reports
