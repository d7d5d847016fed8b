// The listing of the editor's files over the one tree walk: entries in byte
// order of names, every one counted as it is looked at (files, folders and
// skipped entries alike), so a large tree stops early and an ignored
// dependency folder is never entered. Links and mount roots are neither
// listed nor entered.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "task/handin/scan.hpp"
#include "task/editor/detail/file_time.hpp"
#include "task/editor/editor_path.hpp"
#include "task/editor/editor.hpp"
#include "files/file_tree.hpp"
#include "util/unicode.hpp"

namespace varnex::task::editor {
namespace {

struct Listing {
  EditorFileList list;
  std::uint64_t visited = 0;

  // Counts the entry; false once a limit is reached (the listing then
  // stops: nothing after it is looked at).
  bool take() {
    if (list.truncated) return false;
    if (++visited > kMaxVisitedEntries || list.files.size() >= kMaxListedFiles) list.truncated = true;
    return !list.truncated;
  }
};

}  // namespace

Result<EditorFileList> list_editor_files(int project_fd, bool remove_save_leftovers,
                                         const task::handin::ProjectStepHook& before_step) {
  Listing listing;
  // A folder the candidate may not read is named below the project folder.
  TreeWalkOptions options{.stop_at_mounts = true, .in_name_order = true, .unreadable_folder_prefix = ""};
  if (before_step) options.before_entering = [&](const std::filesystem::path& relative) { before_step(relative); };
  const auto choose = [&](const TreeEntry& entry) -> Result<TreeStep> {
    if (entry.is_mount) return TreeStep::leave_out;  // counted when the walk was about to enter it
    if (!listing.take()) return TreeStep::stop;
    if (entry.is_link) return TreeStep::go_on;
    if (entry.type == std::filesystem::file_type::directory) {
      const std::string_view name = is_valid_utf8(entry.name) ? std::string_view(entry.name) : std::string_view();
      // Below the deepest folder the walk holds no path the editor takes
      // would fit: such a folder is passed over.
      return !task::handin::is_ignored_folder(name) && !entry.too_deep ? TreeStep::go_on : TreeStep::leave_out;
    }
    struct stat st {};
    if (::fstatat(entry.folder_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode) ||
        S_ISDIR(st.st_mode)) {
      return TreeStep::go_on;
    }
    const std::string_view text = is_valid_utf8(entry.name) ? std::string_view(entry.name) : std::string_view();
    if (text.ends_with(kSaveSuffix)) {
      if (remove_save_leftovers && S_ISREG(st.st_mode) && task::handin::is_editor_save_leftover(text)) {
        ::unlinkat(entry.folder_fd, entry.name.c_str(), 0);  // one that stays is still left out
      }
      return TreeStep::go_on;
    }
    // A path the editor would refuse to open is not offered ("\" or ":" in
    // a name, a name that is not UTF-8, a path over the length limit).
    std::string relative = entry.relative.native();
    if (!split_editor_path(relative)) return TreeStep::go_on;
    listing.list.files.push_back(
        {std::move(relative), static_cast<std::uint64_t>(st.st_size), detail::mtime_ms(st)});
    return TreeStep::go_on;
  };
  if (auto walked = walk_tree_choosing_at(project_fd, ".", options, choose); !walked) return fail(walked.error());
  std::stable_sort(listing.list.files.begin(), listing.list.files.end(),
                   [](const EditorFileEntry& a, const EditorFileEntry& b) { return a.path < b.path; });
  return std::move(listing.list);
}

std::optional<std::string> unlisted_path_reason(std::string_view path) {
  const auto parts = split_editor_path(path);
  if (!parts || parts->empty()) return std::nullopt;
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    if (task::handin::is_ignored_folder((*parts)[i])) {
      return fmt::format("{} is inside {}, a folder the editor leaves out", path, (*parts)[i]);
    }
  }
  if (parts->back().ends_with(kSaveSuffix)) {
    return fmt::format("{} ends in {}, a name the editor leaves out", path, kSaveSuffix);
  }
  return std::nullopt;
}

}  // namespace varnex::task::editor
