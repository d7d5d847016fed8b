/*
 * Binds four command names to the checks, turning the shared state into the settings each check
 * takes. Settings are built inside the handlers, so each call reads the environment anew. The
 * handlers keep references into the state, which must therefore outlive the table.
 */
#include "command/command_row.hpp"
#include "computer_checks/computer_checks.hpp"
#include "task/standard/standard.hpp"
#include "os/process/process.hpp"

namespace varnex::computer_checks {

void register_computer_check_commands(CommandTable& table, AppState& state) {
  using namespace args;
  const json::WriteResult as_json;
  // Copied by value into the handlers, so stopping the runtime also reaches child processes that
  // are under way.
  const std::stop_token stopping = state.runtime.stopping();
  task::folders::EngDirs& dirs = state.eng_dirs;
  AppFolders& folders = state.folders;
  const Clock& clock = state.clock;

  // The names pair with the handler's parameters by position. All four are strings, so a swapped
  // pair would still compile.
  table.add(async_command(
      "eng_authored_preflight", with_args(text("attemptId"), text("runtime"), text("runtimeLabel"), text("testCommand")),
      [&dirs, &clock, stopping](const std::string& id, const std::string& runtime, const std::string& label,
                        const std::string& command) {
        // Only the PATH and the stop token are set; time limits, the disk query and the write
        // check keep their defaults.
        PreflightSettings settings;
        settings.probe.search_path = task::standard::read_path_env();
        settings.probe.stop = stopping;
        return eng_authored_preflight(dirs, id, runtime, label, command, settings, clock);
      },
      as_json));
  table.add(sync_command(
      "eng_editors", with_args(), [] { return eng_editors(task::standard::read_path_env()); }, as_json));
  auto sample_settings = [stopping] {
    SampleSettings settings;
    settings.stop = stopping;
    settings.environment = os::current_environment();
    return settings;
  };
  table.add(async_command(
      "sample_checks", with_args(), [&folders, sample_settings] { return sample_checks(folders, sample_settings()); },
      as_json));
  table.add(async_command(
      "sample_run_tests", with_args(text("content")),
      [&folders, sample_settings](const std::string& content) {
        return sample_run_tests(folders, content, sample_settings());
      },
      as_json));
}

}  // namespace varnex::computer_checks
