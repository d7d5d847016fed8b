// Handing a connected project to another program: the file manager, an
// editor's command-line launcher, or a platform page in the browser.
#include <cstdlib>

#include <fmt/format.h>

#include "task/standard/attempt_id.hpp"
#include "os/find_executable.hpp"
#include "os/process/process.hpp"
#include "platform/platform_client.hpp"
#include "projects/projects.hpp"
#include "util/unicode.hpp"

namespace varnex::projects {

namespace {

// One page that projects_open_web can open: the word the caller sends, and the path put after the
// platform base. Every path starts with a slash, so the base has to come without one at its end.
// The "project" path alone also ends in a slash, because an id is appended to it.
struct WebTarget {
  std::string_view target;
  std::string_view path;
};
constexpr WebTarget kWebTargets[] = {
    {"share", "/app/candidate/work-record#share"},
    {"profile", "/app/candidate/profile"},
    {"settings", "/app/candidate/settings"},
    {"applications", "/app/candidate/applications"},
    {"analytics", "/app/candidate/analytics"},
    {"work_record", "/app/candidate/work-record"},
    {"connections", "/app/candidate/connections"},
    {"project", "/app/candidate/projects/"},
};

std::string base_without_trailing_slash() {
  std::string base = platform::platform_base_url();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

Result<void> projects_open_folder(const AppState& state, AppHandle& app, std::string_view link_id,
                                  std::string_view with) {
  // The link is looked up before `with` is examined, so a bad link id is reported ahead of an
  // unknown editor.
  auto link = find_connected_project(state, link_id);
  if (!link) return fail(link.error());
  auto folder = link_folder(*link);
  if (!folder) return fail(folder.error());
  if (with == "folder") {
    auto opened = app.open_path(*folder);
    if (!opened) return fail(AppError::execution(fmt::format("could not open the folder: {}", opened.error())));
    return {};
  }
  std::string_view program;
  if (with == "vscode") {
    program = "code";
  } else if (with == "cursor") {
    program = "cursor";
  } else {
    return fail(AppError::execution("unknown editor"));
  }
  // getenv gives null when PATH is unset, and a std::string must not be built from null, so an
  // empty search path is passed instead.
  const char* path_value = std::getenv("PATH");
  auto found = os::find_executable_on_path(program, path_value ? utf8_lossy(path_value) : std::string());
  if (!found) {
    return fail(AppError::not_found(
        fmt::format("the `{}` command (install the editor's command-line launcher)", program)));
  }
  os::ProcessSpec spec;
  spec.program = *found;
  // The folder is one element of the argument list, not part of a command line, so a space in its
  // name needs no quoting here.
  spec.args = {folder->string()};
  if (auto started = os::start_detached(spec); !started) {
    return fail(AppError::io(fmt::format("could not open the editor: {}", started.error().text())));
  }
  return {};
}

Result<void> projects_open_web(AppHandle& app, std::string_view target, const std::optional<std::string>& project_id) {
  const WebTarget* found = nullptr;
  for (const auto& t : kWebTargets) {
    if (t.target == target) found = &t;
  }
  if (found == nullptr) return fail(AppError::execution("unknown website page"));
  std::string address = base_without_trailing_slash() + std::string(found->path);
  // Only this page uses project_id; the others ignore it. A missing id and a malformed one get the
  // same NotFound, and it is the value returned by the validation, not the raw text, that goes
  // into the address.
  if (found->target == "project") {
    if (!project_id) return fail(AppError::not_found("project"));
    auto id = validate_attempt_id(*project_id);
    if (!id) return fail(AppError::not_found("project"));
    address += *id;
  }
  if (auto opened = app.open_url(address); !opened) {
    return fail(AppError::execution(fmt::format("could not open Varnex on the web: {}", opened.error())));
  }
  return {};
}

}  // namespace varnex::projects
