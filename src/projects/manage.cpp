// Connecting, listing, renaming and removing links, and the settings the
// page keeps on a link.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "platform/platform_client.hpp"
#include "projects/detail/guards_detail.hpp"
#include "projects/projects.hpp"
#include "records/json/json.hpp"
#include "util/display_path.hpp"
#include "files/file_kind.hpp"
#include "files/folder_listing.hpp"
#include "files/relative_path.hpp"
#include "files/tree_remove.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

namespace varnex::projects {

namespace {

// Input is checked first, with no lock held, and only then is the link store changed through the
// callback given to modify_link_store. The lookup before a change decides whether the signed-in
// account may see the link; the callback then searches again by id, because the store is read
// afresh under the lock and the link may be gone. Unlinking makes both tests inside the callback
// instead. A callback that returns an error leaves the store unwritten. Connecting, renaming and
// setting exclusions answer with a view built from the link as it was stored, plus what the disk
// shows at that moment.
constexpr std::size_t kNameChars = 80;
// Counted in bytes, unlike kNameChars, which for a stored name counts decoded characters. An entry
// of exactly 240 bytes is still kept.
constexpr std::size_t kExclusionMaxBytes = 240;
constexpr std::size_t kExclusionMaxCount = 2000;
constexpr std::size_t kBaselineCap = 64u << 20;

// Unicode lower-casing as far as it can reach the key's alphabet: every
// other character becomes a separator whatever its lower case is. Only two
// characters outside ASCII lower-case into ASCII.
void append_lower(std::string& out, char32_t c) {
  // Adding the distance between the two alphabets lowers the letter: 'Q' is 16 places after 'A',
  // so it becomes the character 16 places after 'a', 'q'.
  if (c >= U'A' && c <= U'Z') {
    out.push_back(static_cast<char>(c - U'A' + U'a'));
  } else if (c == U'\u212A') {  // KELVIN SIGN
    out.push_back('k');
  } else if (c == U'\u0130') {  // LATIN CAPITAL LETTER I WITH DOT ABOVE
    out.push_back('i');
    append_utf8(out, U'\u0307');
  } else {
    append_utf8(out, c);
  }
}

// Expects text that append_lower has already been through: a capital letter is not a key character
// here and would turn into a separator. All accepted characters are ASCII, so the caller's cast to
// char loses nothing.
bool is_key_char(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'.' || c == U'_' || c == U'-';
}

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

// Inode numbers are unique only within one device, so both values are needed to tell two folders
// apart.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder gets the identity of the folder it points
  // to. A path that cannot be read has no identity.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// Applies the change to the first link with this id and returns the link as changed. It does not
// test visibility, so callers pass an id they have from find_connected_project. If the link was
// removed since that lookup, the callback fails with not found and nothing is written.
Result<ProjectLink> copy_of_link(AppState& state, const std::string& id,
                                 const std::function<void(ProjectLink&)>& change) {
  std::optional<ProjectLink> changed;
  auto done = modify_link_store(state, [&](LinkStore& store) -> Result<void> {
    for (auto& link : store.links) {
      if (link.id == id) {
        change(link);
        changed = link;
        return {};
      }
    }
    return fail(AppError::not_found("connected project"));
  });
  if (!done) return fail(done.error());
  // The callback succeeds only after filling the optional, so it holds a link once the error check
  // has passed.
  return std::move(*changed);
}

}  // namespace

// Reduces a name to a lower-case key, or nothing if fewer than two characters remain. " My App! "
// is trimmed and lowered to "my app!", becomes "my-app-" and ends as "my-app". A name wholly in
// another script, such as Chinese, shrinks to one "-", which is stripped, so it has no key.
std::optional<std::string> clean_project_name(std::string_view name) {
  std::string lowered;
  std::string_view trimmed = trim_unicode_white_space(name);
  for (std::size_t pos = 0; pos < trimmed.size();) {
    auto c = decode_utf8_at(trimmed, pos);
    // The loop has no step of its own: decode_utf8_at moves pos, and must do so for malformed
    // bytes too. Those count as U+FFFD, which later becomes a separator.
    append_lower(lowered, c.value_or(U'\uFFFD'));
  }
  std::string key;
  // Joins a run of replaced characters into one "-", so "a &b" gives "a-b". A hyphen the user
  // typed is a key character and resets the flag, so "a - b" gives "a---b".
  bool last_replaced = false;
  for (std::size_t pos = 0; pos < lowered.size();) {
    char32_t c = decode_utf8_at(lowered, pos).value_or(U'\uFFFD');
    if (is_key_char(c)) {
      key.push_back(static_cast<char>(c));
      last_replaced = false;
    } else if (!last_replaced) {
      key.push_back('-');
      last_replaced = true;
    }
  }
  // Underscores are not stripped from the ends: "_x_" stays as it is, while "..a1-" becomes "a1".
  auto strip = [](char ch) { return ch == '-' || ch == '.'; };
  while (!key.empty() && strip(key.front())) key.erase(key.begin());
  while (!key.empty() && strip(key.back())) key.pop_back();
  if (key.size() > kNameChars) key.resize(kNameChars);  // ASCII only
  if (key.size() < 2) return std::nullopt;
  return key;
}

// Cuts after whole characters, never inside a multi-byte one: "héllo" with a count of 2 keeps
// three bytes, "hé". Shorter text comes back unchanged.
std::string truncate_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) decode_utf8_at(text, pos);
  return std::string(text.substr(0, pos));
}

Result<ProjectLinkView> projects_connect(AppState& state, std::string_view folder_text, std::string_view name) {
  auto folder = ensure_real_folder(std::string(trim_unicode_white_space(folder_text)));
  if (!folder) return fail(AppError::execution(folder.error()));
  if (!folder->has_relative_path()) return fail(AppError::execution("choose a project folder, not a whole drive"));

  // HOME is consulted only when USERPROFILE is not set at all.
  auto home = env_path("USERPROFILE");
  if (!home) home = env_path("HOME");
  if (home) {
    if (auto resolved_home = canonical_path(*home); resolved_home && *resolved_home == *folder) {
      return fail(AppError::execution("choose a project folder, not your whole home folder"));
    }
  }
  // Both directions are refused: with app data in /srv/app, neither /srv/app/x nor /srv can be
  // chosen. With no app data folder this test is skipped, but modify_link_store then fails with no
  // session, so no link is made.
  if (!state.folders.app_data.empty()) {
    if (auto data = canonical_path(state.folders.app_data);
        data && (path_within(*folder, *data) || path_within(*data, *folder))) {
      return fail(AppError::execution("choose a project folder outside Varnex's own app data"));
    }
  }
  std::string trimmed_name(trim_unicode_white_space(name));
  // The key only decides whether the name is acceptable. The link keeps the typed name with its
  // capitals and spaces, cut to 80 characters.
  if (!clean_project_name(trimmed_name)) {
    return fail(AppError::execution("give the project a name of at least two letters or numbers"));
  }

  // Read once, so the search for an existing link and the new link's own fields use the same
  // address and account.
  const std::string base = platform::platform_base_url();
  const auto user = auth::current_user_id(state.auth);
  const std::string shown = display_path(*folder);
  const auto identity = file_id(*folder);

  std::optional<ProjectLink> result;
  auto done = modify_link_store(state, [&](LinkStore& store) -> Result<void> {
    // The same folder is the same text, or the same directory on disk under
    // another name; letter case alone never makes two folders one.
    for (const auto& link : store.links) {
      // A link the account cannot see does not count as a match, so two accounts may each have
      // their own link to one folder.
      if (!link_is_visible(link, base, user)) continue;
      // Without the test of identity, two folders that both fail stat would compare as equal empty
      // values. A match returns the existing link as it stands; the name just given is not applied
      // to it.
      if (link.folder == shown || (identity && file_id(link.folder) == identity)) {
        result = link;
        return {};
      }
    }
    ProjectLink link;
    link.id = random_uuid_v4();
    link.base = base;
    // When nobody is signed in this stays empty, and link_is_visible then shows the link to every
    // account at the same base address.
    link.account = user;
    link.folder = shown;
    link.name = truncate_chars(trimmed_name, kNameChars);
    link.linkedAt = rfc3339_millis(state.clock);
    store.links.push_back(link);
    result = std::move(link);
    return {};
  });
  if (!done) return fail(done.error());
  return link_view(state, std::move(*result));
}

Result<std::vector<ProjectLinkView>> projects_links(const AppState& state) {
  auto links = visible_links(state);
  if (!links) return fail(links.error());
  std::vector<ProjectLinkView> out;
  out.reserve(links->size());
  for (auto& link : *links) out.push_back(link_view(state, std::move(link)));
  return out;
}

Result<ProjectLinkView> projects_rename(AppState& state, std::string_view link_id, std::string_view name) {
  auto found = find_connected_project(state, link_id);
  if (!found) return fail(found.error());
  std::string trimmed(trim_unicode_white_space(name));
  if (!clean_project_name(trimmed)) {
    return fail(AppError::execution("give the project a name of at least two letters or numbers"));
  }
  auto changed = copy_of_link(state, found->id, [&](ProjectLink& link) { link.name = truncate_chars(trimmed, kNameChars); });
  if (!changed) return fail(changed.error());
  return link_view(state, std::move(*changed));
}

namespace {

// The link's collection folder, reached from the data folder without
// following a link: a link in the place of `collections` (or of the link's
// folder) holds nothing of the client's, and nothing is removed through it.
Result<void> remove_collection_folder(const std::filesystem::path& collections, const std::string& id) {
  const UniqueFd data(::open(collections.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!data) return {};
  auto folder = open_folder_at(data.get(), collections.filename().c_str());
  if (!folder) {
    if (folder.error() == ENOENT || folder.error() == ENOTDIR || folder.error() == ELOOP) return {};
    return fail(io_error_from_errno(folder.error()));
  }
  // Missing entries, plain files and symbolic links are left alone. AT_SYMLINK_NOFOLLOW makes a
  // link report itself rather than its target, so it fails the directory test.
  struct stat own {};
  if (::fstatat(folder->get(), id.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(own.st_mode)) return {};
  return remove_tree_at(folder->get(), id.c_str());
}

}  // namespace

// An id with no link left is not an error: the call goes on to the collection folder. The store is
// saved before the folder is removed, so if the removal fails, a repeated call can still finish
// it.
Result<void> projects_unlink(AppState& state, std::string_view link_id) {
  auto id = check_link_id(link_id);
  if (!id) return fail(id.error());
  const std::string base = platform::platform_base_url();
  const auto user = auth::current_user_id(state.auth);
  bool removed = false;
  bool id_still_used = false;
  auto done = modify_link_store(state, [&](LinkStore& store) -> Result<void> {
    auto before = store.links.size();
    std::erase_if(store.links, [&](const ProjectLink& link) { return link.id == *id && link_is_visible(link, base, user); });
    removed = store.links.size() != before;
    id_still_used = std::ranges::any_of(store.links, [&](const ProjectLink& link) { return link.id == *id; });
    return {};
  });
  if (!done) return done;
  // The folder may belong to a link of another account or address that
  // shares the id: it goes only with a link, or once no link has that id.
  if (!removed && id_still_used) return {};
  auto dir = collections_dir(state);
  if (!dir) return fail(dir.error());
  return remove_collection_folder(*dir, *id);
}

Result<ProjectLinkView> projects_set_exclusions(AppState& state, std::string_view link_id,
                                                std::vector<std::string> exclusions) {
  auto found = find_connected_project(state, link_id);
  if (!found) return fail(found.error());
  // Unacceptable entries are dropped without an error, and what remains replaces the whole stored
  // list. An empty list therefore clears the exclusions.
  std::erase_if(exclusions, [](const std::string& e) { return e.size() > kExclusionMaxBytes || !is_safe_relative_path(e); });
  // The order matters: unique drops only neighbouring duplicates, so b, a, b must first become a,
  // b, b. The limit comes last so that duplicates take up no places; beyond 2000 entries, the
  // first in byte order stay.
  std::ranges::sort(exclusions);  // char_traits<char> compares as unsigned bytes
  exclusions.erase(std::unique(exclusions.begin(), exclusions.end()), exclusions.end());
  if (exclusions.size() > kExclusionMaxCount) exclusions.resize(kExclusionMaxCount);
  auto changed = copy_of_link(state, found->id, [&](ProjectLink& link) { link.exclusions = exclusions; });
  if (!changed) return fail(changed.error());
  return link_view(state, std::move(*changed));
}

// Unlike copy_of_link, this succeeds without saving the check if the link disappears between the
// lookup and the lock.
Result<void> projects_save_check(AppState& state, std::string_view link_id, const CheckRecord& check) {
  auto found = find_connected_project(state, link_id);
  if (!found) return fail(found.error());
  return modify_link_store(state, [&](LinkStore& store) -> Result<void> {
    for (auto& link : store.links) {
      if (link.id == found->id) {
        link.lastCheck = check;
        break;
      }
    }
    return {};
  });
}

Result<void> projects_clear_pending(AppState& state, std::string_view link_id) {
  auto found = find_connected_project(state, link_id);
  if (!found) return fail(found.error());
  return update_link(state, found->id, std::nullopt);
}

// Answers JSON null when there is no record or its text does not parse, so a caller cannot tell
// those two apart. A record that is a link or not a regular file is an error instead.
Result<nlohmann::json> projects_baseline(const AppState& state, std::string_view link_id) {
  auto found = find_connected_project(state, link_id);
  if (!found) return fail(found.error());
  auto path = uploaded_record_path(state, found->id);
  if (!path) return fail(path.error());
  auto read = read_state_file_below(state.folders.app_data, *path, kBaselineCap);
  if (!read) {
    if (read.error().reason == BoundedReadFailure::NotRegular) return fail(AppError::io("not a regular file"));
    if (read.error().error == ELOOP) return fail(AppError::io(linked_state_file_text(path->filename().string())));
    if (read.error().error == ENOENT || read.error().error == ENOTDIR) return nlohmann::json(nullptr);
    return fail(io_error_from_errno(read.error().error));
  }
  auto value = json::read_json_value(read->bytes);
  if (!value) return nlohmann::json(nullptr);
  return std::move(*value);
}

// Has three outcomes: an error, success with an empty optional when the dialog returns no folder,
// or a path. Callers must test both layers before using the path.
Result<std::optional<std::filesystem::path>> pick_local_folder(AppState& state, AppHandle& app, std::string_view title) {
  std::expected<std::optional<std::string>, std::string> answer;
  try {
    answer = state.runtime.blocking().run([&app, title] { return app.pick_folder(title); });
  } catch (const std::exception& e) {
    return fail(AppError::execution(fmt::format("the folder dialog failed: {}", e.what())));
  }
  if (!answer) return fail(AppError::execution(fmt::format("the folder dialog failed: {}", answer.error())));
  if (!*answer) return std::optional<std::filesystem::path>();
  // The empty test must come first, since front() on an empty string is undefined. Anything not
  // starting with "/", such as a relative path or a URI, is refused.
  if ((*answer)->empty() || (*answer)->front() != '/') {
    return fail(AppError::execution(fmt::format("that folder cannot be used: {} is not a local folder", **answer)));
  }
  return std::optional<std::filesystem::path>(std::filesystem::path(**answer));
}

// Passes the empty choice on as success and stores nothing; a link is made only by
// projects_connect.
Result<std::optional<std::string>> projects_pick_folder(AppState& state, AppHandle& app) {
  auto picked = pick_local_folder(state, app, "Choose a project folder");
  if (!picked) return fail(picked.error());
  if (!*picked) return std::optional<std::string>();
  return std::optional<std::string>(display_path(**picked));
}

}  // namespace varnex::projects
