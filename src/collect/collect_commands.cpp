/*
 * Binds the project file commands to the functions that do the work. Each one turns a link id into
 * the connected project's folder and then lists it, reads its git state or reads one file from it.
 * Lookup errors go back to the caller unchanged.
 */
#include "collect/collect_commands.hpp"

#include <exception>

#include <fmt/format.h>

#include "collect/collect_list.hpp"
#include "collect/collect_read.hpp"
#include "command/command_row.hpp"
#include "git_state/git_state.hpp"
#include "projects/project_lookup.hpp"

namespace varnex::collect {

namespace {

Result<ProjectFolder> project_folder(const AppState& state, const std::string& link_id) {
  auto link = projects::find_connected_project(state, link_id);
  if (!link) return fail(std::move(link.error()));
  auto folder = projects::link_folder(*link);
  if (!folder) return fail(std::move(folder.error()));
  return ProjectFolder{*folder, projects::root_name(*folder)};
}

// The link is looked up on the calling thread, so an unknown id is answered without taking a pool
// task. Only the folder lookup and the git reading run on the pool.
Result<GitReading> collect_git(AppState& state, const std::string& link_id, const std::vector<std::string>& selected,
                               const std::vector<std::string>& attribute_paths) {
  auto link = projects::find_connected_project(state, link_id);
  if (!link) return fail(std::move(link.error()));
  // The task borrows the link and the arguments by reference, which holds because its answer is
  // what this call returns.
  return state.runtime.blocking().run([&]() -> Result<GitReading> {
    try {
      auto folder = projects::link_folder(*link);
      if (!folder) return fail(std::move(folder.error()));
      return git_state::collect_git_in(*folder, selected, attribute_paths);
    } catch (const std::exception& e) {
      // Caught inside the task, so a throw leaves it as an ordinary error value.
      return fail(AppError::internal_fault(fmt::format("collect_git: {}", e.what())));
    }
  });
}

}  // namespace

void register_collect_commands(CommandTable& table, AppState& state) {
  table.add(async_command(
      "collect_list", with_args(args::text("linkId")),
      [&state](const std::string& link_id) {
        // Here the link lookup itself is part of the pool task, and the id is copied into it.
        return collect_list_on(state.runtime.blocking(), [&state, link_id] { return project_folder(state, link_id); });
      },
      json::WriteResult{}));
  table.add(async_command("collect_git",
                          with_args(args::text("linkId"), args::text_list("selected"), args::text_list("attributePaths")),
                          [&state](const std::string& link_id, const std::vector<std::string>& selected,
                                   const std::vector<std::string>& attribute_paths) {
                            return collect_git(state, link_id, selected, attribute_paths);
                          },
                          json::WriteResult{}));
  // The answer is raw bytes, so no JSON writer is given.
  table.add(async_command("collect_read", with_args(args::text("linkId"), args::text("path")),
                          [&state](const std::string& id, const std::string& path) {
                            return collect_read(state, id, path);
                          }));
}

}  // namespace varnex::collect
