#include "command/command_row.hpp"
#include "task/editor/sim_files.hpp"

namespace varnex::sim_files {
namespace {

// The engineering module's state (the task records' folders), shared.
struct ModuleState {
  explicit ModuleState(std::shared_ptr<eng::EngState> engineering) : eng(std::move(engineering)) {}
  std::shared_ptr<eng::EngState> eng;
  SimFilesState files{*eng};
};

}  // namespace

void register_sim_files_commands(CommandTable& table, std::shared_ptr<eng::EngState> engineering) {
  using namespace args;
  // Owned by the rows, so it lives exactly as long as the table.
  auto owned = std::make_shared<ModuleState>(std::move(engineering));
  const std::shared_ptr<SimFilesState> state(owned, &owned->files);
  const json::WriteResult as_json;
  using Id = const std::string&;
  using Text = const std::string&;

  table.add(async_command(
      "sim_files_list", with_args(text("attemptId")), [state](Id id) { return sim_files_list(*state, id); }, as_json));
  table.add(async_command(
      "sim_files_read", with_args(text("attemptId"), text("path")),
      [state](Id id, Text path) { return sim_files_read(*state, id, path); }, as_json));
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
  table.add(async_command(
      "sim_files_record", with_args(text("attemptId"), record<SimActivity>("event")),
      [state](Id id, const SimActivity& event) { return sim_files_record(*state, id, event); }));
}

}  // namespace varnex::sim_files
