/*
 * Assembles the environment report for one attempt and looks up which editors are on the PATH.
 * Input and folder lookups come first and can fail the command; after them the runtime and network
 * probes run side by side, then the folder and disk checks, and their findings become items rather
 * than errors. The items keep a fixed order whichever probe finishes first, and one failed item
 * makes the report not ready.
 */
#include <future>
#include <system_error>

#include "computer_checks/computer_checks.hpp"
#include "task/standard/attempt_id.hpp"
#include "task/standard/standard.hpp"
#include "task/folders/task_project.hpp"
#include "os/editors.hpp"
#include "os/find_executable.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"

namespace varnex::computer_checks {
namespace {

constexpr std::size_t kRuntimeLabelLimit = 200;
constexpr std::size_t kTestCommandLimit = 400;

// The task's own project folder when its record names one that exists. The
// prelude's two steps apart: a record whose folder does not check leaves the
// checks without a project folder instead of failing them.
Result<std::optional<std::filesystem::path>> existing_project_dir(const task::folders::EngDirs& dirs, std::string_view attempt_id) {
  auto record = task::folders::read_task_record(dirs, attempt_id);
  if (!record) return fail(record.error());
  // No record is a normal state and gives no project folder; only a failed read is passed on as an
  // error.
  if (!*record) return std::optional<std::filesystem::path>();
  auto dir = task::folders::recorded_project_dir(dirs, (*record)->attemptId, **record);
  if (!dir || !task::folders::folder_is_there(*dir)) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(std::move(*dir));
}

}  // namespace

Result<records::EnvironmentCheckReport> eng_authored_preflight(const task::folders::EngDirs& dirs, std::string_view attempt_id,
                                                               std::string_view runtime,
                                                               std::string_view runtime_label,
                                                               std::string_view test_command,
                                                               const PreflightSettings& settings,
                                                               const Clock& clock) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  // The limits count characters, not bytes, and are inclusive: a label of exactly 200 passes.
  if (count_scalar_values(runtime_label) > kRuntimeLabelLimit || count_scalar_values(test_command) > kTestCommandLimit) {
    return fail(AppError::execution("unexpected environment description"));
  }
  auto root = dirs.workspace_root();
  if (!root) return fail(root.error());
  auto project = existing_project_dir(dirs, *id);
  if (!project) return fail(project.error());

  // The two probes wait on different things (child processes, the network),
  // so they run side by side.
  records::EnvironmentCheck network;
  std::future<records::EnvironmentCheck> reaching;
  try {
    // The async policy forces a thread of its own; a deferred task would not start until get() and
    // the waits would add up. The limit is captured by value, so the thread holds no reference to
    // the settings.
    reaching = std::async(std::launch::async, [limit = settings.health_limit] { return probe_platform_reachable(limit); });
  } catch (const std::system_error&) {
    // No thread to spare: one after the other.
  }
  auto checks = probe_runtime(runtime, runtime_label, test_command, settings.probe);
  // The future is invalid only when the thread could not be started, and the probe then runs here.
  // Otherwise get() waits for it to end.
  network = reaching.valid() ? reaching.get() : probe_platform_reachable(settings.health_limit);

  checks.push_back(check_folder_write(*root, *project, settings.write_probe));
  checks.push_back(check_free_disk(*root, settings.available));
  checks.push_back(std::move(network));

  records::EnvironmentCheckReport report;
  // Must run before the items are moved into the report. Warnings do not count, so a missing
  // runtime still leaves the report ready.
  report.ready = std::none_of(checks.begin(), checks.end(),
                              [](const auto& c) { return c.status == records::CheckStatus::fail; });
  report.checks = std::move(checks);
  report.checkedAt = rfc3339(clock);
  return report;
}

records::EditorAvailability eng_editors(std::string_view search_path) {
  const auto on_path = [&](std::string_view editor) {
    // The command lookup is dereferenced untested, so an editor added below must be one that
    // editor_command knows.
    return os::find_executable_on_path(*os::editor_command(editor), search_path).has_value();
  };
  return {.vscode = on_path("vscode"), .cursor = on_path("cursor")};
}

}  // namespace varnex::computer_checks
