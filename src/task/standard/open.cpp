// Handing a task over to other programs: its project folder to the file
// manager, the folder to the candidate's editor, and platform pages to the
// browser. None of these waits for the other program.
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "task/standard/attempt_id.hpp"
#include "task/standard/standard.hpp"
#include "os/editors.hpp"
#include "os/find_executable.hpp"
#include "os/process/process.hpp"
#include "platform/platform_client.hpp"
#include "task/folders/task_project.hpp"
#include "util/unicode.hpp"

namespace varnex::task::standard {
namespace {

// Serves as the text of NotFound for a missing folder and, when opening the editor, for a missing
// record too.
constexpr std::string_view kNoProjectFolder = "the project folder for this task";

// The task's project folder as its record names it, checked against the
// folder its id and starter give, and present as a real folder.
Result<std::filesystem::path> existing_project_dir(const EngState& state, std::string_view id,
                                                   std::string_view no_record_text) {
  auto project = task::folders::require_task_project(state.dirs, id, no_record_text);
  if (!project) return fail(project.error());
  // The record can outlive its folder, for instance when the user deletes or moves it, so presence
  // is checked on each call before another program is given the path.
  if (!task::folders::folder_is_there(project->folder)) return fail(AppError::not_found(std::string(kNoProjectFolder)));
  return std::move(project->folder);
}

// The failure text is a format string with one {} for the opener's error. It arrives as a
// parameter, so fmt cannot check it at compile time and needs fmt::runtime; a text with a second
// {} would throw when the opening fails.
Result<void> open_web(AppHandle& app, std::string_view path, std::string_view failure) {
  const std::string url = platform::platform_base_url() + std::string(path);
  if (auto opened = app.open_url(url); !opened) {
    return fail(AppError::execution(fmt::format(fmt::runtime(failure), opened.error())));
  }
  return {};
}

}  // namespace

// An unset PATH gives a null pointer, from which no string may be built, so it becomes the empty
// text.
std::string read_path_env() {
  const char* value = std::getenv("PATH");
  return value == nullptr ? std::string() : utf8_lossy(value);
}

Result<void> eng_open_workspace(const EngState& state, AppHandle& app, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  // A task without a record and a record without its folder give different NotFound texts here;
  // the editor command below uses one text for both.
  auto dir = existing_project_dir(state, *id, task::folders::kNoTaskRecord);
  if (!dir) return fail(dir.error());
  if (auto opened = app.open_path(*dir); !opened) {
    return fail(AppError::io(fmt::format("could not open the folder: {}", opened.error())));
  }
  return {};
}

Result<void> eng_open_in_editor(const EngState& state, std::string_view attempt_id, std::string_view editor,
                                std::string_view search_path) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  // The editor's name is only a key to a known command and is never run as given. An unknown one
  // is refused before the record or the folder is looked at.
  const auto command = os::editor_command(editor);
  if (!command) return fail(AppError::execution("unknown editor"));
  const std::string_view program = *command;
  auto dir = existing_project_dir(state, *id, kNoProjectFolder);
  if (!dir) return fail(dir.error());
  // Looking the command up first lets a missing launcher be told apart from a failed start: the
  // first is NotFound with advice to install it, the second an Io error.
  const auto found = os::find_executable_on_path(program, search_path);
  if (!found) {
    return fail(AppError::not_found(
        fmt::format("the `{}` command (install the editor's command-line launcher)", program)));
  }
  os::ProcessSpec spec{.program = *found, .args = {dir->string()}, .environment = std::nullopt,
                       .working_dir = std::nullopt};
  // Success means only that the program was started; what the editor then does with the folder is
  // not reported back.
  if (auto started = state.start_detached(spec); !started) {
    return fail(AppError::io(fmt::format("could not open the editor: {}", started.error().text())));
  }
  return {};
}

// The checked id holds only hexadecimal digits and hyphens, so it can be joined to the path
// without escaping and cannot add a segment or a query.
Result<void> eng_open_web_attempt(AppHandle& app, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  return open_web(app, "/assess/" + *id, "could not open Varnex on the web: {}");
}

Result<void> open_inbox_web(AppHandle& app) { return open_web(app, "/app/desk/inbox", "Could not open Varnex web: {}"); }

Result<void> open_profile_web(AppHandle& app) {
  return open_web(app, "/app/candidate/profile", "Could not open Varnex web: {}");
}

}  // namespace varnex::task::standard
