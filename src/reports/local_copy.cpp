// Where the local copy of a reported project lies, and the safe resolution
// of a cited path inside it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "os/editors.hpp"
#include "os/find_executable.hpp"
#include "os/process/process.hpp"
#include "platform/platform_client.hpp"
#include "projects/detail/guards_detail.hpp"
#include "projects/projects.hpp"
#include "records/json/json.hpp"
#include "reports/report_id.hpp"
#include "reports/reports.hpp"
#include "files/atomic_file.hpp"
#include "util/digest.hpp"
#include "util/display_path.hpp"
#include "files/relative_path.hpp"
#include "util/unicode.hpp"

namespace varnex::reports {

namespace {

// 64 MiB, or 67,108,864 bytes: the limit handed to the read of the folder store.
constexpr std::size_t kStoreFileCap = 64u << 20;
// Counted in bytes, not characters: a cited path of 400 bytes is accepted and one of 401 is
// refused.
constexpr std::size_t kCitedPathMaxBytes = 400;

// The page paths start with "/", so a slash left here would be doubled. The base is also part of
// the folder key, where "base/" and "base" have to give the same text or a stored choice would not
// be found again.
std::string base_without_trailing_slash() {
  std::string base = platform::platform_base_url();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The folder is checked before its string is moved into the view; the other order would check a
// moved-from string. A folder that is gone is still returned, with `exists` false.
std::optional<ReportFolderView> view_of(std::string folder, FolderSource source) {
  const bool exists = projects::ensure_real_folder(folder).has_value();
  return ReportFolderView{std::move(folder), source, exists};
}

Result<void> write_store(const AppState& state, const std::filesystem::path& path, const ReportFolderStore& store) {
  return projects::write_state_file_below(state.folders.app_data, path, json::to_indented_json_text(store));
}

}  // namespace

// Joins base, user id and project id with "|", so each account on each platform address has its
// own choice of folder. Signed out, the middle part is empty, as in "base||id". Changing this
// format would orphan the entries already stored.
std::string report_folder_key(auth::AuthContext& auth, std::string_view project_id) {
  return fmt::format("{}|{}|{}", base_without_trailing_slash(), auth::current_user_id(auth).value_or(""), project_id);
}

Result<std::filesystem::path> report_folders_path(const AppState& state) {
  if (state.folders.app_data.empty()) return fail(AppError::no_session());
  return state.folders.app_data / "reports" / "report_folders.json";
}

// Returns an empty store when the file is missing, cannot be read or does not parse, so callers
// cannot tell these cases from a store with no entries.
ReportFolderStore read_report_folders(const AppState& state, const std::filesystem::path& path) {
  auto read = projects::read_state_file_below(state.folders.app_data, path, kStoreFileCap);
  if (!read) return {};
  auto parsed = json::read_json<ReportFolderStore>(read->bytes);
  if (!parsed) return {};
  return std::move(*parsed);
}

// Looks first among the visible connected links, then in the store of chosen folders. If the links
// cannot be read, the search goes on to the store instead of failing. None means that neither
// place knows the project.
Result<std::optional<ReportFolderView>> report_local_folder(const AppState& state, std::string_view project_id) {
  auto id = check_report_id(project_id);
  if (!id) return fail(id.error());
  // A connected project whose uploads made this Passport project comes first.
  if (auto links = projects::visible_links(state)) {
    for (auto& link : *links) {
      // The first link in store order wins, by its last upload or by any in its history. An
      // earlier link that uploaded to this project long ago therefore comes before a later one
      // whose last upload did.
      if (link.lastUpload && link.lastUpload->projectId == *id) return view_of(std::move(link.folder), FolderSource::connected);
      for (const auto& upload : link.history) {
        if (upload.projectId == *id) return view_of(std::move(link.folder), FolderSource::connected);
      }
    }
  }
  auto path = report_folders_path(state);
  // Without a data folder there can be no stored choice, so a lookup answers none; picking and
  // forgetting return the error instead, as they have to write.
  if (!path) return std::optional<ReportFolderView>();
  auto store = read_report_folders(state, *path);
  auto found = store.find(report_folder_key(state.auth, *id));
  if (found == store.end()) return std::optional<ReportFolderView>();
  return view_of(std::move(found->second), FolderSource::chosen);
}

Result<std::optional<ReportFolderView>> report_pick_folder(AppState& state, AppHandle& app, std::string_view project_id) {
  auto id = check_report_id(project_id);
  if (!id) return fail(id.error());
  auto picked = projects::pick_local_folder(state, app, "Choose your copy of this project");
  if (!picked) return fail(picked.error());
  // A cancelled dialog answers none and leaves the stored choice as it was.
  if (!*picked) return std::optional<ReportFolderView>();
  auto folder = projects::ensure_real_folder(**picked);
  if (!folder) return fail(AppError::execution(folder.error()));
  auto path = report_folders_path(state);
  if (!path) return fail(path.error());
  {
    // One read-modify-write at a time, so a pick and a forget of other
    // projects never lose each other's change.
    std::lock_guard lock(state.report_folders_lock);
    // The store is read under the lock and only after the dialog has been answered, so the lock is
    // not held while the user is choosing.
    auto store = read_report_folders(state, *path);
    store[report_folder_key(state.auth, *id)] = display_path(*folder);
    if (auto written = write_store(state, *path, store); !written) return fail(written.error());
  }
  // Looked up afresh rather than answered from the pick: a connected project still comes first, so
  // the reply can name another folder than the one just stored.
  return report_local_folder(state, *id);
}

Result<std::optional<ReportFolderView>> report_forget_folder(AppState& state, std::string_view project_id) {
  auto id = check_report_id(project_id);
  if (!id) return fail(id.error());
  auto path = report_folders_path(state);
  if (!path) return fail(path.error());
  {
    std::lock_guard lock(state.report_folders_lock);
    auto store = read_report_folders(state, *path);
    // The file is written only when an entry was really removed.
    if (store.erase(report_folder_key(state.auth, *id)) != 0) {
      if (auto written = write_store(state, *path, store); !written) return fail(written.error());
    }
  }
  // Forgetting removes only the chosen folder; a connected project with uploads to this id is
  // still returned here.
  return report_local_folder(state, *id);
}

// Turns a cited path into a root and a relative path by text alone; whether the file exists, and
// where links lead, is for the callers to check. None means that no folder is known for the
// project, while a known folder that is no longer a real one is NotFound.
Result<std::optional<CitedLocation>> locate_cited_file(const AppState& state, std::string_view project_id,
                                                       std::string_view cited_path) {
  auto copy = report_local_folder(state, project_id);
  if (!copy) return fail(copy.error());
  if (!*copy) return std::optional<CitedLocation>();
  auto root = projects::ensure_real_folder((*copy)->folder);
  if (!root) return fail(AppError::not_found(fmt::format("the project folder {}", (*copy)->folder)));

  // Absolute paths are refused under either separator. A colon is refused anywhere, which covers
  // drive prefixes such as "C:", and so is a NUL, which would cut the path short in a system call.
  if (cited_path.empty() || cited_path.size() > kCitedPathMaxBytes || cited_path.front() == '/' ||
      cited_path.front() == '\\' || cited_path.find(':') != std::string_view::npos ||
      cited_path.find('\0') != std::string_view::npos) {
    return fail(AppError::path_escape());
  }
  CitedLocation location{std::move(*root), std::move((*copy)->folder), {}};
  std::size_t start = 0;
  // Both slashes separate, and empty and "." parts are dropped: "src\./a//b.cpp" becomes
  // "src/a/b.cpp". Any ".." is refused, even one that would stay inside, as in "a/../b". With no
  // separator left, `end` is the size and the next start is one past it, which ends the loop.
  while (start <= cited_path.size()) {
    std::size_t end = cited_path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = cited_path.size();
    std::string_view part = cited_path.substr(start, end - start);
    if (part == "..") return fail(AppError::path_escape());
    if (!part.empty() && part != ".") {
      if (!location.relative.empty()) location.relative.push_back('/');
      location.relative.append(part);
    }
    start = end + 1;
  }
  return std::optional<CitedLocation>(std::move(location));
}

Result<std::optional<ReportFile>> resolve_report_file(const AppState& state, std::string_view project_id,
                                                      std::string_view cited_path) {
  auto location = locate_cited_file(state, project_id, cited_path);
  if (!location) return fail(location.error());
  if (!*location) return std::optional<ReportFile>();
  const std::filesystem::path& root = (*location)->root;
  const std::string& relative = (*location)->relative;
  // An empty relative path stands for the root itself. `exists` starts false and is set only after
  // the checks below have passed.
  ReportFile file{relative.empty() ? root : join_relative_path(root, relative), false};
  // The path is handed to an editor, which opens it by its path; the read
  // of the cited-line check goes through the copy's descriptor instead.
  struct stat st {};
  // stat follows links, so a link whose target is gone counts as missing. A missing file is still
  // returned with its path, and the caller words the refusal.
  if (::stat(file.path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<ReportFile>(std::move(file));
    return fail(io_error_from_errno(errno));
  }
  auto canonical = projects::canonical_path(file.path);
  if (!canonical) return fail(io_error_from_errno(errno));
  // The comparison needs the canonical path: a link inside the copy can lead elsewhere although
  // its own path lies below the root.
  if (!projects::path_within(*canonical, root)) return fail(AppError::path_escape());
  file.exists = true;
  return std::optional<ReportFile>(std::move(file));
}

// Git's blob id: SHA-1 over "blob ", the size in decimal, a NUL and then the content. The three
// bytes "hi\n" are hashed as "blob 3", NUL, "hi\n". The size counts bytes, so folding line ends
// changes the header as well as the content.
std::string git_blob_sha1_hex(std::string_view bytes) {
  const std::string header = fmt::format("blob {}", bytes.size());
  Digest digest(DigestAlgorithm::Sha1);
  digest.update(std::string_view(header.data(), header.size() + 1));  // with its NUL
  digest.update(bytes);
  return digest.finish_hex();
}

Result<void> report_open_in_editor(const AppState& state, std::string_view project_id, std::string_view editor,
                                   std::string_view path, std::uint64_t line) {
  auto command = os::editor_command(editor);
  if (!command) return fail(AppError::execution("unknown editor"));
  auto file = resolve_report_file(state, project_id, path);
  if (!file) return fail(file.error());
  if (!*file) return fail(AppError::not_found("a folder for this project on this computer"));
  if (!(*file)->exists) return fail(AppError::not_found(fmt::format("{} in the project folder", path)));
  const char* path_value = std::getenv("PATH");
  auto program = os::find_executable_on_path(*command, path_value ? utf8_lossy(path_value) : std::string());
  if (!program) {
    return fail(AppError::not_found(
        fmt::format("the `{}` command (install the editor's command-line launcher)", *command)));
  }
  os::ProcessSpec spec;
  spec.program = *program;
  // With "-g" the launcher takes "path:line". Lines count from 1, so a line of 0 is sent as 1.
  spec.args = {"-g", fmt::format("{}:{}", display_path((*file)->path), line == 0 ? 1 : line)};
  if (auto started = os::start_detached(spec); !started) {
    return fail(AppError::io(fmt::format("could not open the editor: {}", started.error().text())));
  }
  return {};
}

// The preview page needs no id and ignores one that is given. An attempt or a project without an
// id falls through to "unknown page", whereas a malformed id returns the error of its own check.
Result<void> report_open_web(AppHandle& app, std::string_view target, const std::optional<std::string>& id) {
  const std::string base = base_without_trailing_slash();
  std::string address;
  if (target == "profile_preview") {
    address = base + "/app/candidate/work-record/preview";
  } else if ((target == "attempt" || target == "project") && id) {
    auto checked = check_report_id(*id);
    if (!checked) return fail(checked.error());
    address = target == "attempt" ? fmt::format("{}/assess/{}", base, *checked)
                                  : fmt::format("{}/app/candidate/projects/{}", base, *checked);
  } else {
    return fail(AppError::execution("unknown page"));
  }
  if (auto opened = app.open_url(address); !opened) {
    return fail(AppError::execution(fmt::format("could not open Varnex on the web: {}", opened.error())));
  }
  return {};
}

}  // namespace varnex::reports
