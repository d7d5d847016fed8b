// What other modules need to reach a connected project's folder: the
// lookup of a link for the signed-in account, the link's real folder, and
// the path guards every read of a project folder goes through.
//
// Threads: any. Nothing here takes the link store's lock; the store file is
// read whole and replaced by a rename, so a reader sees the old or the new
// content, never a mix.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "command/app_state.hpp"
#include "error/app_error.hpp"
#include "records/projects/link_store.hpp"

namespace varnex::projects {

using records::projects::CheckRecord;
using records::projects::LinkStore;
using records::projects::PendingUpload;
using records::projects::ProjectLink;
using records::projects::ProjectLinkView;
using records::projects::UploadRecord;

// The visible link (same platform address, and the signed-in account or no
// account) with this id, trimmed and compared in lower case. NotFound
// "connected project" for a malformed id or no such link; the store's own
// read error otherwise.
Result<ProjectLink> find_connected_project(const AppState& state, std::string_view link_id);

// The link's real folder (ensure_real_folder on its stored folder), or
// NotFound "the project folder ({refusal})".
Result<std::filesystem::path> link_folder(const ProjectLink& link);

// A real folder, not a symbolic link, resolved to its canonical path; else
// the sentence shown to the candidate. A folder swapped for a link after it
// was looked at is refused as a link. `before_resolving` (tests) is called
// between the look and the resolution.
std::expected<std::filesystem::path, std::string> ensure_real_folder(const std::filesystem::path& folder,
                                                                    const std::function<void()>& before_resolving = {});

// Line breaks, tabs, control characters and the bidirectional controls
// written as escapes ("\n", "\t", "\u202e"): a name echoed in a refusal is
// shown as it was sent, never able to break the sentence or reorder it.
std::string escaped(std::string_view text);

// The folder's last component as text, or "project" when there is none ("/").
std::string root_name(const std::filesystem::path& folder);

inline constexpr std::size_t kProjectFileMaxBytes = 1'048'576;

// The Failed text for a folder, FIFO or device in a file's place.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

enum class RefusalKind { LinkNotFollowed, OutsideFolder, Failed };
struct ReadRefusal {
  RefusalKind kind = RefusalKind::Failed;
  std::string text;  // Failed only
  mode_t mode = 0;   // "not a regular file": what is there instead, for the texts that name it
  int error = 0;     // the system error behind a Failed refusal, where there is one

  // The refusal itself; the mode only details its text.
  bool operator==(const ReadRefusal& other) const { return kind == other.kind && text == other.text; }
};
// "link not followed", "resolves outside the folder", or the carried text.
std::string describe_path_refusal(const ReadRefusal& refusal);

// Tests: called with a path below the project folder ("" the folder
// itself) just before that folder is opened or that file looked at, to
// change the tree at that step.
using FolderStepHook = std::function<void(const std::string& relative)>;

struct ProjectReadHooks {
  FolderStepHook before_step{};
  // Once the file's bytes are in, before its end is confirmed.
  std::function<void()> mid_read{};
};

// One file of a project folder (canonical, as ensure_real_folder gives it),
// reached from the folder's descriptor one component at a time (a folder
// link on the way only where it leads inside the folder), the file itself
// never a link, at most 1 MiB, and refused when it changed while being read.
// A folder, FIFO, socket or device is refused at once as "not a regular file".
std::expected<std::string, ReadRefusal> read_project_file(const std::filesystem::path& folder,
                                                         std::string_view relative,
                                                         const ProjectReadHooks& hooks = {});

}  // namespace varnex::projects
