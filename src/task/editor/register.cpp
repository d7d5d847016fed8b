/*
 * Binds the page's five editor commands to the functions that carry them out. Each row reads its
 * named arguments in the order its lambda takes them and hands back that function's result. The
 * lambdas copy the state pointer, not the local reference, so they stay usable after registration
 * returns.
 */
#include "command/command_row.hpp"
#include "task/editor/editor.hpp"

namespace varnex::task::editor {

void register_editor_commands(CommandTable& table, EditorState& files) {
  using namespace args;
  // The Core's, which outlives the table.
  EditorState* const state = &files;
  const json::WriteResult as_json;
  using Id = const std::string&;
  using Text = const std::string&;

  table.add(async_command(
      "sim_files_list", with_args(text("attemptId")), [state](Id id) { return sim_files_list(*state, id); }, as_json));
  table.add(async_command(
      "sim_files_read", with_args(text("attemptId"), text("path")),
      [state](Id id, Text path) { return sim_files_read(*state, id, path); }, as_json));
  // Without baseSha256 the base is none and the save skips the conflict check.
  table.add(async_command(
      "sim_files_write",
      with_args(text("attemptId"), text("path"), text("content"), optional_text("baseSha256")),
      [state](Id id, Text path, Text content, const std::optional<std::string>& base) {
        return sim_files_write(*state, id, path, content, base);
      },
      as_json));
  table.add(async_command(
      "sim_files_manifest", with_args(text("attemptId")),
      [state](Id id) { return sim_files_manifest(*state, id); }, as_json));
  // Success carries no value here, so this row passes no JSON result writer.
  table.add(async_command(
      "sim_files_record", with_args(text("attemptId"), record<EditorActivity>("event")),
      [state](Id id, const EditorActivity& event) { return sim_files_record(*state, id, event); }));
}

}  // namespace varnex::task::editor
