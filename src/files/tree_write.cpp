/*
 * Makes folders and files by stepping down from one open folder to the next, so each name is
 * resolved only against a descriptor already held. A folder is made first and then opened as a
 * separate step, and it is the open that decides whether the way goes on. Whole paths are used
 * only to reach the parent in make_and_open_folder. Failures return at once, and nothing made
 * earlier is undone.
 */
#include "files/tree_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/atomic_file.hpp"
#include "files/fresh_file.hpp"

namespace varnex {

Result<UniqueFd> make_folder_at(int dir_fd, const char* name, bool must_be_new, mode_t mode) {
  // EEXIST passes only when an existing entry is allowed; whether that entry is a folder is left
  // to the open below.
  if (::mkdirat(dir_fd, name, mode) != 0 && (must_be_new || errno != EEXIST)) {
    return fail(io_error_from_errno(errno));
  }
  // Made or found just now, it could be a link by the time it is opened.
  auto folder = open_folder_at(dir_fd, name);
  if (!folder) return fail(io_error_from_errno(folder.error()));
  return std::move(*folder);
}

// The opener's answer has two layers. An outer failure ends the way whatever `make` says; an inner
// system error means the folder is not there, and only ENOENT among those leads to making it. With
// no names, `top` itself comes back.
Result<FolderWay> open_folder_way(UniqueFd top, std::span<const std::string_view> names, bool make,
                                  const TreeWriteHook& before_step, const WayFolderOpener& open_folder) {
  FolderWay way{std::move(top), 0};
  std::string so_far;
  for (const std::string_view part : names) {
    const std::string name(part);
    so_far += so_far.empty() ? name : "/" + name;
    if (before_step) before_step(so_far);
    auto next = open_folder(way.folder.get(), name, so_far);
    if (!next) return fail(next.error());
    if (!*next && next->error() == ENOENT && make) {
      // Another process may make the folder between the failed open and this call, so EEXIST is
      // accepted and the second open settles what is there.
      if (::mkdirat(way.folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(io_error_from_errno(errno));
      }
      // Made just now, it could have been swapped for a link meanwhile.
      next = open_folder(way.folder.get(), name, so_far);
      if (!next) return fail(next.error());
    }
    if (!*next) {
      if (make) return fail(io_error_from_errno(next->error()));
      // The last folder reached is dropped, so a caller never takes a parent for the folder it
      // asked for.
      way.folder = UniqueFd();
      way.missing = next->error();
      return way;
    }
    way.folder = std::move(**next);
  }
  return way;
}

Result<UniqueFd> make_and_open_folder(const std::filesystem::path& folder, mode_t mode) {
  const std::filesystem::path parent = folder.has_parent_path() ? folder.parent_path() : ".";
  // Only the parents are made by path; the last component goes through make_folder_at. A bare name
  // has "." as its parent.
  if (auto made = make_folders(parent, mode); !made) return fail(made.error());
  const UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) return fail(io_error_from_errno(errno));
  return make_folder_at(parent_fd.get(), folder.filename().c_str(), false, mode);
}

Result<void> write_new_files_below(int dir_fd, std::span<const NewFile> files, const TreeWriteHook& before_step) {
  // The folder the last file went into, kept open for the next file that
  // shares it (files usually come folder by folder).
  std::string held_path;
  UniqueFd held;
  for (const NewFile& file : files) {
    const std::size_t cut = file.path.rfind('/');
    const std::string_view folder = cut == std::string_view::npos ? std::string_view() : file.path.substr(0, cut);
    const std::string name(cut == std::string_view::npos ? file.path : file.path.substr(cut + 1));
    // For "a/b/x", "a/b/y" and "a/c/z", the second file reuses the open folder, while the third
    // starts again from the top and reopens "a". The test of `held` matters for a first file with
    // no folder, whose empty path already equals `held_path`.
    if (!held || folder != held_path) {
      // Opening "." gives a descriptor of our own to replace at each step, and leaves `dir_fd`
      // with the caller.
      auto opened = open_folder_at(dir_fd, ".");
      if (!opened) return fail(io_error_from_errno(opened.error()));
      held = std::move(*opened);
      held_path.clear();
      std::size_t start = 0;
      while (start < folder.size()) {
        const std::size_t end = std::min(folder.find('/', start), folder.size());
        const std::string part(folder.substr(start, end - start));
        held_path += held_path.empty() ? part : "/" + part;
        if (before_step) before_step(held_path);
        // Existing folders are accepted, since files of one batch share them; only the file itself
        // must be new.
        auto next = make_folder_at(held.get(), part.c_str(), false);
        if (!next) return fail(next.error());
        held = std::move(*next);
        start = end + 1;
      }
    }
    if (before_step) before_step(std::string(file.path));
    if (auto written = write_new_file_at(held.get(), name.c_str(), file.bytes, {.mode = file.mode}); !written) {
      return fail(io_error_from_errno(written.error()));
    }
  }
  return {};
}

}  // namespace varnex
