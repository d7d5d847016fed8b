// Connected projects: the link store (projects/links.json under the
// process-wide lock of AppState), connecting and managing links, and opening a
// project's folder or a platform page.
//
// Threads: the synchronous commands run on the main thread; projects_pick_folder
// runs on a worker and waits on the blocking pool. Every change
// of the store holds AppState::link_store_lock, and a lock on projects/
// between processes, from its read to its write; readers take no lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/app_handle.hpp"
#include "command/app_state.hpp"
#include "command/command_reply.hpp"
#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "projects/project_lookup.hpp"
#include "util/clock.hpp"

namespace varnex::projects {

// ---- the store

Result<std::filesystem::path> link_store_path(const AppState& state);
Result<std::filesystem::path> collections_dir(const AppState& state);
Result<std::filesystem::path> uploaded_record_path(const AppState& state, std::string_view link_id);
// The baseline record written whole below the data folder as
// projects_baseline reads it: a folder on the way swapped for a link is
// refused ("Not a directory"), never written through.
Result<void> write_uploaded_record(const AppState& state, std::string_view link_id, std::string_view bytes);

// The id trimmed and lower-cased, or NotFound "connected project".
Result<std::string> check_link_id(std::string_view text);

// The store as the file holds it; the empty store when the file is missing
// or cannot be read as a store. Io for other read failures.
Result<LinkStore> load_link_store(const AppState& state);
Result<void> save_link_store(const AppState& state, const LinkStore& store);

// The locked read-modify-write every change goes through: the store is
// loaded, its version set to 1, `change` applied and the result saved, even
// when nothing changed. A failing change saves nothing. A file that exists
// but cannot be read as a store is first renamed to
// "links.json.unreadable-{UTC stamp}", so a change never wipes it.
Result<void> modify_link_store(AppState& state, const std::function<Result<void>(LinkStore&)>& change);

bool link_is_visible(const ProjectLink& link, std::string_view base_url, const std::optional<std::string>& user_id);

// The visible links, in store order.
Result<std::vector<ProjectLink>> visible_links(const AppState& state);

ProjectLinkView link_view(const AppState& state, ProjectLink link);

// Sets the pending upload of the first link with this id (byte for byte);
// no such link changes nothing, and the store is still saved.
Result<void> update_link(AppState& state, std::string_view link_id, std::optional<PendingUpload> pending);

// ---- helpers

// The name key: lower-case letters, digits, ".", "_" and "-", at most 80,
// or none when fewer than two characters are left.
std::optional<std::string> clean_project_name(std::string_view name);
// The first `count` Unicode scalar values.
std::string truncate_chars(std::string_view text, std::size_t count);

// The native folder picker, waited for on the blocking pool: none when
// cancelled; Execution "the folder dialog failed: {}" or "that folder cannot
// be used: {}" for an answer that is no local path.
Result<std::optional<std::filesystem::path>> pick_local_folder(AppState& state, AppHandle& app, std::string_view title);

// ---- commands

Result<std::optional<std::string>> projects_pick_folder(AppState& state, AppHandle& app);
Result<ProjectLinkView> projects_connect(AppState& state, std::string_view folder, std::string_view name);
Result<std::vector<ProjectLinkView>> projects_links(const AppState& state);
Result<ProjectLinkView> projects_rename(AppState& state, std::string_view link_id, std::string_view name);
Result<void> projects_unlink(AppState& state, std::string_view link_id);
Result<ProjectLinkView> projects_set_exclusions(AppState& state, std::string_view link_id,
                                                std::vector<std::string> exclusions);
Result<void> projects_save_check(AppState& state, std::string_view link_id, const CheckRecord& check);
Result<void> projects_clear_pending(AppState& state, std::string_view link_id);
// The value of the link's uploaded.json, or null when it is missing or not JSON.
Result<nlohmann::json> projects_baseline(const AppState& state, std::string_view link_id);

// `with`: "folder", "vscode" or "cursor".
Result<void> projects_open_folder(const AppState& state, AppHandle& app, std::string_view link_id,
                                  std::string_view with);
Result<void> projects_open_web(AppHandle& app, std::string_view target, const std::optional<std::string>& project_id);

// Every projects_* row: the connected projects' and the Passport's (their
// bodies in passport/, sent with state.auth).
void register_projects_commands(CommandTable& table, AppState& state);

}  // namespace varnex::projects
