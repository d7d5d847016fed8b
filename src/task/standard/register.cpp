/*
 * Binds the command names of the task module to the functions that carry them out. Each row joins
 * a name, a description of its arguments and a small lambda that forwards the decoded values, so
 * checks and errors stay in the called function. Rows that wait on the network or on heavy disk
 * work are asynchronous, and the rest run synchronously. The lambdas that need module state share
 * the one EngState inside the process state, and through it the same locks.
 */
#include "command/command_row.hpp"
#include "task/standard/standard.hpp"

namespace varnex::task::standard {

// Only fills the table; no command body runs here. The stored lambdas keep a pointer into
// app_state, so it must outlive the table and stay at the same address.
void register_standard_commands(CommandTable& table, AppState& app_state) {
  using namespace args;
  // The lambdas copy this pointer, not the local variable, so they stay valid after this function
  // returns. Only the pointer is const: handlers such as eng_submit still take a mutable EngState.
  EngState* const state = &app_state.eng;
  // Passed to the rows whose function returns a value; the rows returning Result<void> leave it
  // out.
  const json::WriteResult as_json;

  table.add(async_command("eng_list_tasks", with_args(), [state] { return eng_list_tasks(*state); }, as_json));
  table.add(async_command(
      "eng_open_attempt", with_args(text("attemptId")),
      [state](const std::string& id) { return eng_open_attempt(*state, id); }, as_json));
  table.add(async_command(
      "eng_redeem_code", with_args(text("code")),
      [state](const std::string& code) { return eng_redeem_code(*state, code); }, as_json));
  table.add(async_command(
      "eng_accept_invitation", with_args(text("invitationId")),
      [state](const std::string& id) { return eng_accept_invitation(*state, id); }, as_json));
  table.add(async_command(
      "eng_record_consent", with_args(text("attemptId")),
      [state](const std::string& id) { return eng_record_consent(*state, id); }, as_json));
  // Values arrive in the order of the with_args list. Both are strings here, so swapping the
  // lambda's parameters would still compile and send the code as the id.
  table.add(async_command(
      "eng_confirm_setup", with_args(text("attemptId"), text("code")),
      [state](const std::string& id, const std::string& code) { return eng_confirm_setup(*state, id, code); },
      as_json));
  table.add(async_command(
      "eng_start", with_args(text("attemptId")), [state](const std::string& id) { return eng_start(*state, id); },
      as_json));
  table.add(async_command(
      "eng_acknowledge_update", with_args(text("attemptId")),
      [state](const std::string& id) { return eng_acknowledge_update(*state, id); }, as_json));
  table.add(async_command(
      "eng_send_message", with_args(text("attemptId"), text("body")),
      [state](const std::string& id, const std::string& body) { return eng_send_message(*state, id, body); },
      as_json));
  // The count argument arrives as std::uint64_t, so a baseRevision of 3 reaches eng_save_draft as
  // base 3.
  table.add(async_command(
      "eng_save_draft", with_args(text("attemptId"), text("field"), text("body"), count("baseRevision")),
      [state](const std::string& id, const std::string& field, const std::string& body, std::uint64_t base) {
        return eng_save_draft(*state, id, field, body, base);
      },
      as_json));
  table.add(async_command(
      "eng_submit", with_args(text("attemptId"), text("uploadId"), text_object("answers")),
      [state](const std::string& id, const std::string& upload, const std::map<std::string, std::string>& answers) {
        return eng_submit(*state, id, upload, answers);
      },
      as_json));
  // The result is an optional inside a Result, so success can also mean that there is no report.
  table.add(async_command(
      "eng_get_report", with_args(text("attemptId")),
      [state](const std::string& id) { return eng_get_report(*state, id); }, as_json));
  // Repeating this is cheap once the record and its project folder exist: that record is returned
  // without a download.
  table.add(async_command(
      "eng_prepare_workspace", with_args(text("attemptId")),
      [state](const std::string& id) { return eng_prepare_workspace(*state, id); }, as_json));
  // The app() argument gives the handler the AppHandle, which it needs to send progress events
  // while the upload runs.
  table.add(async_command(
      "eng_upload_package", with_args(app(), text("attemptId")),
      [state](AppHandle& handle, const std::string& id) { return eng_upload_package(*state, handle, id); }, as_json));

  // From here on the rows are synchronous, so a slow body would hold up the main thread.
  table.add(sync_command(
      "eng_package_preview", with_args(text("attemptId")),
      [state](const std::string& id) { return eng_package_preview(*state, id); }, as_json));
  table.add(sync_command(
      "eng_draft_store",
      with_args(text("attemptId"), text("field"), text("body"), count("baseRevision"), flag("accepted")),
      [state](const std::string& id, const std::string& field, const std::string& body, std::uint64_t base,
              bool accepted) { return eng_draft_store(*state, id, field, body, base, accepted); },
      as_json));
  table.add(sync_command(
      "eng_drafts_local", with_args(text("attemptId")),
      [state](const std::string& id) { return eng_drafts_local(*state, id); }, as_json));
  table.add(sync_command("eng_open_workspace", with_args(app(), text("attemptId")),
                         [state](AppHandle& handle, const std::string& id) {
                           return eng_open_workspace(*state, handle, id);
                         }));
  table.add(sync_command("eng_open_in_editor", with_args(text("attemptId"), text("editor")),
                         [state](const std::string& id, const std::string& editor) {
                           // PATH is read on each call, not once at registration.
                           return eng_open_in_editor(*state, id, editor, read_path_env());
                         }));
  // No state is captured, because the browser commands work from the AppHandle alone.
  table.add(sync_command("eng_open_web_attempt", with_args(app(), text("attemptId")),
                         [](AppHandle& handle, const std::string& id) { return eng_open_web_attempt(handle, id); }));
  table.add(sync_command("open_inbox_web", with_args(app()), [](AppHandle& handle) { return open_inbox_web(handle); }));
  table.add(
      sync_command("open_profile_web", with_args(app()), [](AppHandle& handle) { return open_profile_web(handle); }));
}

}  // namespace varnex::task::standard
