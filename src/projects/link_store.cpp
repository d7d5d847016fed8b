// projects/links.json: loading, saving, the locked read-modify-write, the
// lookup for the signed-in account and the page's view of a link.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/pfr/core.hpp>
#include <fmt/format.h>

#include "auth/auth.hpp"
#include "task/standard/attempt_id.hpp"
#include "git_state/git_state.hpp"
#include "platform/platform_client.hpp"
#include "projects/detail/guards_detail.hpp"
#include "projects/projects.hpp"
#include "records/json/json.hpp"
#include "files/atomic_file.hpp"
#include "files/file_kind.hpp"
#include "files/file_lock.hpp"
#include "files/set_aside.hpp"
#include "util/time.hpp"

namespace varnex::projects {

namespace {

// State files are small; anything larger is not a store.
constexpr std::size_t kStoreFileCap = 64u << 20;

Result<std::filesystem::path> data_folder(const AppState& state) {
  if (state.folders.app_data.empty()) return fail(AppError::no_session());
  return state.folders.app_data;
}

// The page's view begins with the link's own fields, in their declared
// order, and adds what is read from the disk now.
constexpr std::size_t kLinkFields = boost::pfr::tuple_size_v<ProjectLink>;
static_assert(boost::pfr::tuple_size_v<ProjectLinkView> == kLinkFields + 4);
static_assert([]<std::size_t... I>(std::index_sequence<I...>) {
  return (std::is_same_v<boost::pfr::tuple_element_t<I, ProjectLink>, boost::pfr::tuple_element_t<I, ProjectLinkView>> &&
          ...);
}(std::make_index_sequence<kLinkFields>{}));

// Every field of the link moved into the view's field of the same place.
void move_link_fields(ProjectLink&& link, ProjectLinkView& view) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((boost::pfr::get<I>(view) = std::move(boost::pfr::get<I>(link))), ...);
  }(std::make_index_sequence<kLinkFields>{});
}

struct LoadedStore {
  LinkStore store;
  bool unreadable = false;  // the file exists but is not a store
};

Result<LoadedStore> load_store_file(const AppState& state, const std::filesystem::path& path) {
  auto read = read_state_file_below(state.folders.app_data, path, kStoreFileCap);
  if (!read) {
    if (read.error().reason == BoundedReadFailure::NotRegular) return fail(AppError::io("not a regular file"));
    if (read.error().error == ELOOP) return fail(AppError::io(linked_state_file_text(path.filename().string())));
    if (read.error().error == ENOENT || read.error().error == ENOTDIR) return LoadedStore{};
    return fail(io_error_from_errno(read.error().error));
  }
  auto parsed = json::read_json<LinkStore>(read->bytes);
  if (!parsed) return LoadedStore{LinkStore{}, true};
  return LoadedStore{std::move(*parsed), false};
}

// "20261215T155012.123Z": sortable and free of ":".
std::string file_stamp(const Clock& clock) {
  std::string stamp = rfc3339_millis(clock);
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  return stamp;
}

// Keeps an unreadable store (`name` in the open folder `folder_fd`) beside
// the new one instead of overwriting it.
Result<void> keep_unreadable_aside(const AppState& state, int folder_fd, const std::string& name) {
  const std::string aside = name + ".unreadable-" + file_stamp(state.clock);
  if (auto kept = set_aside_at(folder_fd, name.c_str(), aside); !kept) {
    return fail(io_error_to_app_error(std::error_code(kept.error(), std::generic_category())));
  }
  return {};
}

// Whether two descriptors are of one file or folder.
bool same_open_file(int a, int b) {
  struct stat first {}, second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

Result<std::filesystem::path> link_store_path(const AppState& state) {
  auto data = data_folder(state);
  if (!data) return fail(data.error());
  return *data / "projects" / "links.json";
}

Result<std::filesystem::path> collections_dir(const AppState& state) {
  auto data = data_folder(state);
  if (!data) return fail(data.error());
  return *data / "collections";
}

Result<std::filesystem::path> uploaded_record_path(const AppState& state, std::string_view link_id) {
  auto dir = collections_dir(state);
  if (!dir) return fail(dir.error());
  return *dir / std::string(link_id) / "uploaded.json";
}

Result<void> write_uploaded_record(const AppState& state, std::string_view link_id, std::string_view bytes) {
  auto path = uploaded_record_path(state, link_id);
  if (!path) return fail(path.error());
  return write_state_file_below(state.folders.app_data, *path, bytes);
}

Result<std::string> check_link_id(std::string_view text) {
  auto id = validate_attempt_id(text);
  if (!id) return fail(AppError::not_found("connected project"));
  return std::move(*id);
}

Result<LinkStore> load_link_store(const AppState& state) {
  auto path = link_store_path(state);
  if (!path) return fail(path.error());
  auto loaded = load_store_file(state, *path);
  if (!loaded) return fail(loaded.error());
  return std::move(loaded->store);
}

Result<void> save_link_store(const AppState& state, const LinkStore& store) {
  auto path = link_store_path(state);
  if (!path) return fail(path.error());
  return write_state_file_below(state.folders.app_data, *path, json::to_indented_json_text(store));
}

Result<void> modify_link_store(AppState& state, const std::function<Result<void>(LinkStore&)>& change) {
  std::lock_guard lock(state.link_store_lock);
  auto path = link_store_path(state);
  if (!path) return fail(path.error());
  // The window and varnex-invoke may change the store of one data folder at
  // once: the store's folder is locked (its own description, which the
  // kernel lets go when the process ends) from before the read until after
  // the write, so neither writes over a link the other has just added.
  auto held = make_state_folder_below(state.folders.app_data, path->parent_path());
  if (!held) return fail(held.error());
  const std::string name = path->filename().string();
  auto locked = lock_exclusive_within(held->get(), LockWait{});
  if (!locked) return fail(io_error_from_errno(locked.error()));
  if (!*locked) {
    return fail(AppError::io(fmt::format(
        "another Varnex window is changing the connected projects ({}) and has not finished within {} ms; nothing "
        "was changed, try again",
        path->string(), kAtomicLockWait.count())));
  }
  auto loaded = load_store_file(state, *path);
  if (!loaded) return fail(loaded.error());
  loaded->store.version = 1;
  if (auto changed = change(loaded->store); !changed) return changed;
  // The unreadable store is set aside and the new one written below one
  // folder, opened as the reader opens it, and only while it is the folder
  // locked.
  auto folder = make_state_folder_below(state.folders.app_data, path->parent_path());
  if (!folder) return fail(folder.error());
  if (!same_open_file(folder->get(), held->get())) {
    return fail(AppError::io(fmt::format(
        "the folder {} was replaced while the connected projects were being changed; nothing was changed, try again",
        path->parent_path().string())));
  }
  if (loaded->unreadable) {
    if (auto kept = keep_unreadable_aside(state, folder->get(), name); !kept) return kept;
  }
  return write_file_atomic_in(folder->get(), name.c_str(), json::to_indented_json_text(loaded->store));
}

bool link_is_visible(const ProjectLink& link, std::string_view base_url, const std::optional<std::string>& user_id) {
  if (link.base != base_url) return false;
  return !link.account || (user_id && *user_id == *link.account);
}

Result<std::vector<ProjectLink>> visible_links(const AppState& state) {
  const std::string base = platform::platform_base_url();
  const auto user = auth::current_user_id(state.auth);
  auto store = load_link_store(state);
  if (!store) return fail(store.error());
  std::vector<ProjectLink> out;
  for (auto& link : store->links) {
    if (link_is_visible(link, base, user)) out.push_back(std::move(link));
  }
  return out;
}

Result<ProjectLink> find_connected_project(const AppState& state, std::string_view link_id) {
  auto id = check_link_id(link_id);
  if (!id) return fail(id.error());
  const std::string base = platform::platform_base_url();
  const auto user = auth::current_user_id(state.auth);
  auto store = load_link_store(state);
  if (!store) return fail(store.error());
  for (auto& link : store->links) {
    if (link.id == *id && link_is_visible(link, base, user)) return std::move(link);
  }
  return fail(AppError::not_found("connected project"));
}

Result<std::filesystem::path> link_folder(const ProjectLink& link) {
  auto folder = ensure_real_folder(link.folder);
  if (!folder) return fail(AppError::not_found(fmt::format("the project folder ({})", folder.error())));
  return std::move(*folder);
}

ProjectLinkView link_view(const AppState& state, ProjectLink link) {
  ProjectLinkView view;
  auto folder = ensure_real_folder(link.folder);
  view.folderExists = folder.has_value();
  view.rootName = folder ? root_name(*folder) : link.name;
  if (folder) view.remote = git_state::parse_git_config(*folder);
  if (auto baseline = uploaded_record_path(state, link.id)) {
    std::error_code ec;
    view.hasBaseline = std::filesystem::is_regular_file(*baseline, ec);
  }
  move_link_fields(std::move(link), view);
  return view;
}

Result<void> update_link(AppState& state, std::string_view link_id, std::optional<PendingUpload> pending) {
  return modify_link_store(state, [&](LinkStore& store) -> Result<void> {
    for (auto& link : store.links) {
      if (link.id == link_id) {
        link.pending = std::move(pending);
        break;
      }
    }
    return {};
  });
}

}  // namespace varnex::projects
