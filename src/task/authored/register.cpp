/*
 * Ties the names of the authored-task commands to the functions that carry them out. Each row
 * joins a name, the arguments it takes, a lambda that passes them on unchanged, and the way its
 * result is written. The lambdas share one pointer to the authored state and check nothing
 * themselves, so a bad id or an overlong answer is refused by the function called. Rows come in
 * two groups, asynchronous first and synchronous after.
 */
#include "command/command_row.hpp"
#include "task/authored/authored.hpp"

namespace varnex::task::authored {

void register_authored_commands(CommandTable& table, AuthoredState& authored) {
  using namespace args;
  // The Core's, which outlives the table.
  AuthoredState* const state = &authored;
  // One default writer for all rows, so their results are written in the same way.
  const json::WriteResult as_json;
  using Id = const std::string&;

  table.add(async_command(
      "eng_authored_view", with_args(text("attemptId")), [state](Id id) { return eng_authored_view(*state, id); },
      as_json));
  // The flag arrives as an optional, so a call that leaves it out can be told from one that says
  // false.
  table.add(async_command(
      "eng_authored_action", with_args(text("attemptId"), text("action"), optional_flag("continueWithoutCheck")),
      [state](Id id, const std::string& action, std::optional<bool> go_on) {
        return eng_authored_action(*state, id, action, go_on);
      },
      as_json));
  // Holds the task's folder lock while it gets the view and writes the files, so a second call for
  // the same task waits. If the recorded folder is there by then, that call returns the record and
  // writes nothing.
  table.add(async_command(
      "eng_authored_prepare", with_args(text("attemptId")),
      [state](Id id) { return eng_authored_prepare(*state, id); }, as_json));
  table.add(async_command(
      "eng_authored_sync_files", with_args(text("attemptId")),
      [state](Id id) { return sync_authored_files(*state, id); }, as_json));
  // The choice is passed on as plain text; nothing in this row limits its values.
  table.add(async_command(
      "eng_authored_resolve_files", with_args(text("attemptId"), text("choice")),
      [state](Id id, const std::string& choice) { return eng_authored_resolve_files(*state, id, choice); }, as_json));
  table.add(async_command(
      "eng_authored_report", with_args(text("attemptId")), [state](Id id) { return eng_authored_report(*state, id); },
      as_json));
  table.add(async_command(
      "eng_authored_collaboration", with_args(text("attemptId")),
      [state](Id id) { return eng_authored_collaboration(*state, id); }, as_json));
  // All four arguments are strings, so two of them swapped would still compile. The lambda's
  // parameters follow the order of the declared names.
  table.add(async_command(
      "eng_authored_team", with_args(text("attemptId"), text("teammateId"), text("body"), text("clientMsgId")),
      [state](Id id, const std::string& teammate, const std::string& body, const std::string& msg_id) {
        return eng_authored_team(*state, id, teammate, body, msg_id);
      },
      as_json));
  table.add(async_command(
      "eng_authored_terminal", with_args(text("attemptId"), text("input")),
      [state](Id id, const std::string& input) { return eng_authored_terminal(*state, id, input); }, as_json));
  table.add(async_command(
      "eng_authored_run_tests", with_args(text("attemptId"), text("purpose")),
      [state](Id id, const std::string& purpose) { return eng_authored_run_tests(*state, id, purpose); }, as_json));
  // Takes the answers as arguments in the same shape as eng_authored_save_handoff below: a map
  // from text to text, and the AI use as one string.
  table.add(async_command(
      "eng_authored_submit", with_args(text("attemptId"), text_object("handoff"), text("aiUse")),
      [state](Id id, const std::map<std::string, std::string>& handoff, const std::string& ai_use) {
        return eng_authored_submit(*state, id, handoff, ai_use);
      },
      as_json));

  // The commands from here on work with this computer's own files: the outbox, the held edits, the
  // task record and the project folder. None of them fetches the platform's view.
  table.add(sync_command(
      "eng_authored_outbox", with_args(text("attemptId")), [state](Id id) { return eng_authored_outbox(*state, id); },
      as_json));
  table.add(sync_command(
      "eng_authored_save_handoff", with_args(text("attemptId"), text_object("handoff"), text("aiUse")),
      [state](Id id, const std::map<std::string, std::string>& handoff, const std::string& ai_use) {
        return eng_authored_save_handoff(*state, id, handoff, ai_use);
      },
      as_json));
  // The reply is the list held before this call, not the one just passed in.
  table.add(sync_command(
      "eng_authored_hold_edits", with_args(text("attemptId"), record_list<HeldEdit>("edits")),
      [state](Id id, const std::vector<HeldEdit>& edits) { return eng_authored_hold_edits(*state, id, edits); },
      as_json));
  table.add(sync_command(
      "eng_authored_local", with_args(text("attemptId")), [state](Id id) { return eng_authored_local(*state, id); },
      as_json));
  // Unless a conflict or a missing folder ends it early, each call reads and hashes the project
  // files again, so its cost grows with the project.
  table.add(sync_command(
      "eng_authored_files_status", with_args(text("attemptId")),
      [state](Id id) { return eng_authored_files_status(*state, id); }, as_json));
}

}  // namespace varnex::task::authored
