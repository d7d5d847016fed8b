/*
 * Lays a fetched session out on disk as a workspace and later reads its test command back. The
 * brief is written first, then the scenario files, taken either from the file package or, without
 * one, from the session's stored workspace. A package is checked against its manifest before any
 * of its files is written. Along the way a map of paths to revisions is built, and it is saved as
 * the final step. The test command takes the same route through a state file, which is parsed and
 * checked only when it is loaded.
 */
#include "session_setup/materialize.hpp"

#include <fmt/format.h>

#include "command/app_handle.hpp"
#include "records/session_forms.hpp"
#include "session/file_io.hpp"
#include "session/state_folder.hpp"
#include "files/atomic_file.hpp"
#include "util/sha256.hpp"
#include "workspace/workspace_folder.hpp"
#include "workspace/workspace_path.hpp"

namespace varnex::session {
namespace fs = std::filesystem;

namespace {

// Returns an empty string for a missing key, a value that is not text, or an `object` that is no
// JSON object, so callers can format the result without checks.
std::string text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

constexpr const char* kTestCommandFile = "test-command.json";

// The pointer refers into `object` and is valid only as long as that value lives unchanged. A key
// whose value is JSON null is still found, so it gives a pointer and not nullptr.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Indented like revs.json, object keys in byte order; one name in the
// open state folder.
Result<void> write_state_value(int state_fd, const char* name, const nlohmann::json& value) {
  return write_in_place_at(state_fd, name, json::to_indented_json_text(value));
}

// Files and manifest must name the same paths, which takes both loops. With files {a.py} and a
// manifest of {a.py, b.py}, the first loop passes once a.py's hash matches, and the second refuses
// b.py.
Result<void> check_package(const sim::FilePackage& package) {
  if (package.files.empty()) return fail(AppError::integrity("the assignment package contains no files"));
  for (const auto& [path, text] : package.files) {
    auto entry = package.manifest.find(path);
    if (entry == package.manifest.end()) {
      return fail(AppError::integrity(fmt::format("file '{}' is missing from the package manifest", path)));
    }
    // Compared as exact strings, so the manifest's digests must be spelled the way sha256_hex
    // writes them.
    if (sha256_hex(text) != entry->second) {
      return fail(AppError::integrity(fmt::format(
          "file '{}' failed integrity verification (hash mismatch): the assignment package may be corrupted or "
          "tampered with. Please re-join the session to download a fresh copy.",
          path)));
    }
  }
  for (const auto& [path, digest] : package.manifest) {
    if (!package.files.contains(path)) {
      return fail(AppError::integrity(fmt::format("manifest entry '{}' has no file in the package", path)));
    }
  }
  return {};
}

nlohmann::json package_description(const sim::FilePackage& package) {
  nlohmann::json out = nlohmann::json::object();
  // A package that names no execution mode is recorded as "local", so the key is present either
  // way.
  out["execution"] = package.execution.value_or("local");
  out["manifest"] = nlohmann::json::object();
  for (const auto& [path, digest] : package.manifest) out["manifest"][path] = digest;
  out["scenarioId"] = package.scenarioId;
  out["scenarioVersion"] = package.scenarioVersion;
  return out;
}

}  // namespace

// Builds the brief from whatever parts the content has: a missing or wrongly typed part is left
// out with its heading, and content that is no object gives an empty brief. A title "Cache" with
// one task "Fix" and detail "Stale reads" gives the heading "# Cache", then "## Tasks" and an
// entry numbered 1.
std::string build_brief(const nlohmann::json& content) {
  std::string out;
  auto text = [&](const char* key) -> const nlohmann::json* {
    const auto* value = member(content, key);
    return value != nullptr && value->is_string() ? value : nullptr;
  };
  if (const auto* title = text("title")) out += fmt::format("# {}\n\n", title->get_ref<const std::string&>());
  if (const auto* summary = text("scenarioSummary")) out += summary->get_ref<const std::string&>() + "\n\n";
  if (const auto* mission = text("mission")) out += mission->get_ref<const std::string&>() + "\n\n";
  if (const auto* tasks = member(content, "tasks"); tasks != nullptr && tasks->is_array()) {
    out += "## Tasks\n\n";
    std::size_t n = 0;
    for (const auto& task : *tasks) {
      // Numbered by position from 1. A task without a title or detail still takes its number, with
      // the gap left empty.
      out += fmt::format("{}. **{}** \u2014 {}\n", ++n, text_member(task, "title"), text_member(task, "detail"));
    }
    out += "\n";
  }
  if (const auto* fields = member(content, "deliverableFields"); fields != nullptr && fields->is_array()) {
    out += "## Deliverable\n\n";
    for (const auto& field : *fields) {
      const auto* required = member(field, "required");
      // Only a JSON true counts as required; a missing key, null or the text "true" is shown as
      // optional.
      bool is_required = required != nullptr && required->is_boolean() && required->get<bool>();
      out += fmt::format("- {} {}\n", text_member(field, "label"), is_required ? "(required)" : "(optional)");
    }
  }
  return out;
}

// The path's normal form, its revision key.
Result<std::string> write_package_file(int workspace_fd, std::string_view path, std::string_view text) {
  // Checked before anything is written, so a refused path leaves no file. Writing and keying by
  // the same normal form keeps each revision tied to the file actually on disk.
  auto normal = workspace::check_workspace_path(path);
  if (!normal) return normal;
  if (auto written = workspace::write_workspace_file(workspace_fd, *normal, text); !written) return fail(written.error());
  return normal;
}

// A failure part way returns at once and undoes nothing: files already written stay in the folder.
// The order of the steps therefore decides what a failed run can leave behind.
Result<fs::path> materialize_scenario(const SessionState& state, const sim::FullSession& session) {
  auto folder = state.workspace_folder_for(session.session.id);
  if (!folder) return fail(folder.error());
  const fs::path& root = *folder;
  if (auto made = make_folders(root); !made) return fail(made.error());

  // Every file below the workspace is written from its open folder, and the
  // state files from its `.varnex`, opened without following a link.
  auto opened = workspace::open_workspace(root);
  if (!opened) return fail(opened.error());
  // Borrowed from `opened`, which must stay in scope until the last write; the same holds for
  // state_fd and `state_folder`.
  const int workspace_fd = opened->get();
  auto state_folder = open_state_folder_at(workspace_fd, MissingStateFolder::create);
  if (!state_folder) return fail(state_folder.error());
  const int state_fd = state_folder->get();
  if (auto brief = workspace::write_workspace_file(workspace_fd, "BRIEF.md", build_brief(session.content)); !brief) {
    return fail(brief.error());
  }
  // The brief starts at revision 0 and each scenario file at 1. A package with the normal paths
  // src/a.py and src/b.py ends as BRIEF.md 0, src/a.py 1, src/b.py 1.
  RevisionMap revisions{{"BRIEF.md", 0}};

  const nlohmann::json& remote = session.state.workspace;
  const nlohmann::json* remote_command = member(remote, "testCommand");
  std::optional<nlohmann::json> test_command;

  if (!session.file_package) {
    // A stored workspace without a files object is no error: the result then holds just the brief.
    if (const auto* files = member(remote, "files"); files != nullptr && files->is_object()) {
      for (const auto& [path, text] : files->items()) {
        // An entry that is not text gets neither a file nor a revision, so the map names no path
        // that was skipped.
        if (!text.is_string()) continue;
        auto written = write_package_file(workspace_fd, path, text.get_ref<const std::string&>());
        if (!written) return fail(written.error());
        revisions[*written] = 1;
      }
    }
    // Copied without a look at its type; load_test_command decides whether it is a usable list.
    if (remote_command != nullptr) test_command = *remote_command;
  } else {
    const auto& package = *session.file_package;
    // Every check passes before the first scenario file reaches the disk.
    if (auto checked = check_package(package); !checked) return fail(checked.error());
    if (auto written = write_state_value(state_fd, "package.json", package_description(package)); !written) {
      return fail(written.error());
    }
    for (const auto& [path, text] : package.files) {
      auto written = write_package_file(workspace_fd, path, text);
      if (!written) return fail(written.error());
      revisions[*written] = 1;
    }
    // The package's own command wins, and the stored workspace's is used only when that one is
    // empty. With neither, test_command stays unset and no command file is written.
    if (!package.testCommand.empty()) {
      test_command = nlohmann::json(package.testCommand);
    } else if (remote_command != nullptr) {
      test_command = *remote_command;
    }
  }

  if (test_command) {
    if (auto written = write_state_value(state_fd, kTestCommandFile, *test_command); !written) {
      return fail(written.error());
    }
  }
  // Last, so a failed materialization never leaves revisions for files it
  // did not write.
  if (auto written = write_file_atomic_in(state_fd, kRevisionsName, write_revisions_file(revisions)); !written) {
    return fail(written.error());
  }
  return root;
}

// An absent state folder and an absent command file give the same answer, that no command is
// declared. Text that does not read as a list of strings is a bad command, and an empty list is
// refused separately, so a caller that gets a value can rely on a first element.
Result<std::vector<std::string>> load_test_command(const SessionState& state) {
  auto root = state.get_workspace_root();
  if (!root) return fail(root.error());
  // Opened without the create option, so asking for the command never makes a folder.
  auto state_folder = open_state_folder(*root);
  std::optional<std::string> text;
  if (state_folder) text = read_state_file(state_folder->get(), kTestCommandFile);
  if (!text) return fail(AppError::execution("this assignment does not declare a local test command"));
  auto command = json::read_json<std::vector<std::string>>(*text);
  if (!command) return fail(AppError::execution("bad test command"));
  if (command->empty()) return fail(AppError::execution("scenario has no test command"));
  return std::move(*command);
}

void emit_provision_progress(AppHandle* app, std::string_view step, std::string_view progress_state,
                             std::optional<std::string> message) {
  // Without an app there is no one to tell, so callers may pass null.
  if (app == nullptr) return;
  ProvisionProgress payload{std::string(step), std::string(progress_state), std::move(message)};
  app->events().emit_json_text("provision-progress", json::to_json_text(payload));
}

}  // namespace varnex::session
