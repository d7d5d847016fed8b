// The starter archive becomes the task's project folder. Every test runs,
// and every file is decompressed, in memory before the first write; the
// files then go into a working folder beside the project folder, and only a
// complete working folder is moved into place, by one rename. A project
// folder that holds anything is never touched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <span>

#include <fmt/format.h>

#include "task/standard/standard.hpp"
#include "util/ascii.hpp"
#include "util/echo_cut.hpp"
#include "files/file_names.hpp"
#include "files/folder_listing.hpp"
#include "files/relative_path.hpp"
#include "util/sha256.hpp"
#include "files/tree_remove.hpp"
#include "files/tree_write.hpp"
#include "util/unicode.hpp"
#include "zip/zip.hpp"

namespace varnex::task::standard {
namespace {

struct StarterEntry {
  std::string path;  // below the starter root, "/"-separated
  std::string data;
  mode_t mode = 0644;
};

AppError integrity(std::string_view text) { return AppError::integrity(std::string(text)); }

// The cause of these two, and of an unsafe path, is dropped on purpose: an
// entry that cannot be read is not named.
AppError undecodable_error() { return integrity("a starter file could not be decompressed"); }
AppError unreadable_entry_error() { return integrity("a starter entry could not be read"); }

// Whether the rule refuses `path` for its length alone: every part, and
// every character of it, would pass.
bool too_long_but_safe(std::string_view path) {
  if (path.size() <= kMaxTaskPathBytes) return false;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    // Each character by the rule itself, as a one-character path ("." is
    // refused only as a whole part).
    for (std::size_t pos = 0; pos < part.size();) {
      const std::size_t at = pos;
      if (!decode_utf8_at(part, pos)) return false;
      const std::string_view one = part.substr(at, pos - at);
      if (one != "." && !split_safe_relative_path(one)) return false;
    }
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Trimmed of Unicode white space, the same length as the digest and equal
// to it with ASCII letters compared without case.
bool matches_hash(std::string_view archive, std::string_view expected) {
  const std::string actual = sha256_hex(archive);
  const std::string_view given = trim_unicode_white_space(expected);
  if (given.empty() || given.size() != actual.size()) return false;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (ascii_lower(given[i]) != actual[i]) return false;
  }
  return true;
}

// Made on Unix with the file type of a symbolic link; other hosts' entries
// never are links, whatever their attribute bits say.
bool is_link_entry(const zip::EntryInfo& entry) {
  return entry.host() == zip::kHostUnix && entry.external_attributes != 0 &&
         (entry.unix_mode() & 0xA000U) == 0xA000U;
}

// An owner's execute bit kept from a Unix entry's mode (a regular file, or
// one whose mode names no type), as unzip keeps it: a starter's "gradlew"
// must run. Set-id bits and group or other write never come along.
mode_t file_mode(const zip::EntryInfo& info) {
  constexpr std::uint32_t kTypeBits = 0170000U;
  const std::uint32_t mode = info.unix_mode();
  const bool regular = (mode & kTypeBits) == 0100000U || (mode & kTypeBits) == 0;
  const bool executable = info.host() == zip::kHostUnix && regular && (mode & 0100U) != 0;
  return executable ? 0755 : 0644;
}

Result<std::vector<StarterEntry>> read_entries(const zip::Archive& archive, std::string_view root) {
  std::vector<StarterEntry> entries;
  std::set<std::string> lowered_paths;
  std::uint64_t total = 0;
  for (std::size_t index = 0; index < archive.entry_count(); ++index) {
    auto reader = archive.open_entry(index);
    if (!reader) return fail(unreadable_entry_error());
    const zip::EntryInfo& info = archive.entry(index);
    if (is_link_entry(info)) return fail(integrity("the starter contains a link, which is not allowed"));
    const std::string_view name = info.name;
    // Folders come into being only as parents of files.
    if (name.ends_with('/') || name.ends_with('\\')) continue;
    const auto parts = split_safe_relative_path(name);
    if (!parts) return fail(starter_path_error(name));
    if (parts->size() < 2 || (*parts)[0] != root) {
      return fail(integrity("the starter contains a file outside its project folder"));
    }
    std::string path(name.substr(static_cast<std::size_t>((*parts)[1].data() - name.data())));
    if (!lowered_paths.insert(ascii_lowered(path)).second) {
      return fail(integrity("the starter contains a duplicate file name"));
    }
    const std::uint64_t declared = info.uncompressed_size;
    if (declared > kMaxStarterFileBytes) return fail(integrity("the starter is larger than expected"));
    total += declared;
    if (total > kMaxStarterBytes) return fail(integrity("the starter is larger than expected"));
    // One byte past the declared size shows an entry that inflates beyond it.
    auto data = reader->read_up_to(static_cast<std::size_t>(declared) + 1);
    if (!data) return fail(undecodable_error());
    if (data->size() != declared) return fail(integrity("a starter file does not match its recorded size"));
    entries.push_back({std::move(path), std::move(*data), file_mode(info)});
  }
  return entries;
}

// True when a listing yields an item, and also when it cannot be opened or
// read: only a listing seen empty counts as empty. The project folder is
// looked at as its entry leads (a link to a folder is listed, never
// written), relative to the task folder that was opened.
bool folder_has_entries(int task_fd, const std::string& name) {
  const UniqueFd dir(::openat(task_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!dir) return true;
  auto listed = list_folder_entries(dir.get());
  return !listed || !listed->empty();
}

Result<std::vector<records::StarterFile>> write_starter_files(const std::vector<StarterEntry>& entries,
                                                              int working_fd, const std::string& working,
                                                              const TreeWriteHook& before_step) {
  const TreeWriteHook named = [&](const std::string& relative) {
    if (before_step) before_step(working + "/" + relative);
  };
  // One file at a time, so that a failure names the entry it stopped at
  // (a file of the starter whose name another file needs as its folder).
  for (const StarterEntry& entry : entries) {
    const NewFile file{entry.path, entry.data, entry.mode};
    if (auto written = write_new_files_below(working_fd, std::span(&file, 1), named); !written) {
      return fail(AppError::io(
          fmt::format("the starter file {} could not be written: {}", entry.path, written.error().text())));
    }
  }
  std::vector<records::StarterFile> listed;
  listed.reserve(entries.size());
  for (const StarterEntry& entry : entries) {
    listed.push_back({.path = entry.path, .sha256 = sha256_hex(entry.data), .bytes = entry.data.size()});
  }
  return listed;
}

}  // namespace

namespace {

// Whether a folder could not be made or written because its user may not
// (its mode, a disk mounted read-only).
bool refused_write(const AppError& error) {
  for (const int err : {EACCES, EPERM, EROFS}) {
    if (error == io_error_from_errno(err)) return true;
  }
  return false;
}

}  // namespace

AppError starter_path_error(std::string_view path) {
  if (too_long_but_safe(path)) {
    return integrity(fmt::format("{} is too long: a path in the task is at most {} bytes", echo_cut(path),
                                 kMaxTaskPathBytes));
  }
  return integrity("the starter contains an unsafe path");
}

Result<std::vector<records::StarterFile>> extract_starter(std::string_view archive_bytes, std::string_view expected_hash,
                                                          std::string_view starter_root,
                                                          const std::filesystem::path& task_folder,
                                                          const TreeWriteHook& before_step) {
  if (!matches_hash(archive_bytes, expected_hash)) {
    return fail(integrity(
        "the downloaded starter does not match the hash the platform sent; nothing was written. Try the download again"));
  }
  if (!task::folders::is_valid_starter_folder_name(starter_root)) return fail(integrity("the starter folder name is not valid"));
  auto archive = zip::Archive::open(archive_bytes);
  if (!archive) return fail(integrity("the starter download is not a readable ZIP"));
  if (archive->entry_count() > kMaxStarterEntries) return fail(integrity("the starter has too many entries"));
  auto entries = read_entries(*archive, starter_root);
  if (!entries) return fail(entries.error());
  if (entries->empty()) return fail(integrity("the starter is empty"));

  // Everything below is done relative to the task folder, opened once from
  // its parent without following a link: a task folder swapped for a link
  // meanwhile leaves every later step in the folder that was opened.
  const std::string project(starter_root);
  const std::string working = "." + project + ".partial";
  if (before_step) before_step("");
  auto task = make_and_open_folder(task_folder);
  if (!task && refused_write(task.error())) {
    return fail(AppError::io(fmt::format("the task folder {} could not be made: {}; check that {} is a folder you may "
                                         "write to, then start the task again",
                                         task_folder.string(), task.error().text(),
                                         task_folder.parent_path().string())));
  }
  if (!task) return fail(task.error());
  struct stat st {};
  if (::fstatat(task->get(), project.c_str(), &st, 0) == 0) {
    if (folder_has_entries(task->get(), project)) {
      return fail(AppError::io("a project folder for this task already exists; it was left untouched"));
    }
    // An empty folder, which the rename below could also replace; removing
    // it first keeps the commit one plain rename onto nothing. A link to
    // one goes as a link.
    struct stat own {};
    const bool link = ::fstatat(task->get(), project.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    if (::unlinkat(task->get(), project.c_str(), link ? 0 : AT_REMOVEDIR) != 0) {
      return fail(io_error_from_errno(errno));
    }
  }
  // A leftover of an earlier run, removed without following its links; a
  // folder in it the user may not read is named below the task folder.
  if (auto removed = remove_tree_at(task->get(), working.c_str(), {.name_unreadable_folders = true}); !removed) {
    return fail(AppError::io(fmt::format("the folder {} that an earlier start left could not be removed: {}; remove "
                                         "it, then start the task again",
                                         (task_folder / working).string(), removed.error().text())));
  }
  if (before_step) before_step(working);
  auto folder = make_folder_at(task->get(), working.c_str(), true);
  if (!folder) {
    if (::faccessat(task->get(), ".", W_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) {
      return fail(folder.error());
    }
    return fail(AppError::io(fmt::format("the task folder {} cannot be written: {}; make it writable, then start the "
                                         "task again",
                                         task_folder.string(), folder.error().text())));
  }

  auto files = write_starter_files(*entries, folder->get(), working, before_step);
  folder = UniqueFd();
  if (!files) {
    (void)remove_tree_at(task->get(), working.c_str());
    return fail(files.error());
  }
  if (before_step) before_step(project);
  if (::renameat(task->get(), working.c_str(), task->get(), project.c_str()) != 0) {
    return fail(io_error_from_errno(errno));
  }
  std::stable_sort(files->begin(), files->end(),
                   [](const records::StarterFile& a, const records::StarterFile& b) { return a.path < b.path; });
  return std::move(*files);
}

}  // namespace varnex::task::standard
