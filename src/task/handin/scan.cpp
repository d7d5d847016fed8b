/*
 * Sorts what a project folder holds into files to pack, entries left out with a reason, and
 * problems worded for the candidate. The tree walk hands its entries to scan_entry, which applies
 * the type and name rules and fills the one ProjectFolderScan it reaches through Walk. Size
 * totals, missing starter files and clashing names can be judged only on the whole list, so they
 * are worked out after the walk, once the lists are sorted. Reads below the project folder go
 * through open folder descriptors instead of full paths, and read_project_file offers the same
 * kind of read for a single path.
 */
#include "task/handin/scan.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "util/echo_cut.hpp"
#include "files/file_names.hpp"
#include "files/file_read.hpp"
#include "files/file_tree.hpp"
#include "util/sha256.hpp"
#include "util/unicode.hpp"

namespace varnex::task::handin {
namespace {

constexpr std::array<std::string_view, 16> kSkippedFolders = {
    "env",   ".git",  "venv",     "dist",        ".tox",        ".idea",       ".venv",        "build",
    ".eggs", ".vscode", "__MACOSX", "__pycache__", ".mypy_cache", ".ruff_cache", "node_modules", ".pytest_cache"};
constexpr std::array<std::string_view, 3> kSystemFiles = {".DS_Store", "Thumbs.db", "desktop.ini"};
// Entries are lower case because is_nested_archive lowers the name before it looks here; one with
// a capital would never match. The system file names above are compared as they stand.
constexpr std::array<std::string_view, 11> kArchiveExtensions = {"gz",  "xz",  "7z",  "zip", "tar", "tgz",
                                                                 "bz2", "rar", "jar", "whl", "egg"};

// "\" and ":" are legal in Linux names, as are control characters, but an
// archive entry holding them would never read back as a safe path.
bool holds_unsafe_character(std::string_view name) {
  std::size_t pos = 0;
  while (pos < name.size()) {
    const auto c = decode_utf8_at(name, pos);
    // A byte sequence that does not decode counts as unsafe. scan_entry tests the whole path for
    // valid UTF-8 first, so there such a name gets the other message.
    if (!c) return true;
    // Covers the control ranges 0x00-0x1F and 0x7F-0x9F by code point, not by byte, so the
    // continuation bytes of an ordinary accented letter do not trip it.
    if (*c == U'\\' || *c == U':' || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return true;
  }
  return false;
}

}  // namespace

bool is_ignored_folder(std::string_view name) { return table_holds(kSkippedFolders, name); }

namespace {

// State of one scan, shared by its scan_entry calls. It holds references, so the starter map and
// the scan must outlive the walk.
struct Walk {
  const StarterMap& starter;
  ProjectFolderScan& scan;
  // Runs on across folders, so the entry limit is for the whole tree. Mount roots are turned away
  // before they are counted.
  std::uint64_t counter = 0;
};

AppError not_regular(std::string_view relative) {
  return AppError::io(fmt::format("{} is not a regular file", relative));
}

// A file the candidate may not read is named relative to the project
// folder, as a folder it may not read is.
Result<std::string> read_in_folder(int dir_fd, const char* name, std::string_view relative, std::size_t cap) {
  auto read = read_bounded_regular_file_at(dir_fd, name, cap, true);
  if (!read) {
    if (read.error().reason == BoundedReadFailure::NotRegular) return fail(not_regular(relative));
    return fail(folder_read_failure(relative, read.error().error));
  }
  return std::move(read->bytes);
}

// EACCES or EPERM when the candidate may not open the file, 0 otherwise:
// the pack reads every included file, so the check lists what it would
// refuse.
int denied_open(int dir_fd, const char* name) {
  // O_NONBLOCK matters if the entry was swapped for a FIFO since it was examined: a plain
  // read-only open would wait for a writer.
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int err = errno;
  const UniqueFd opened(fd);
  // Other failures, such as a file gone meanwhile, also give 0. They are left to whichever later
  // step reads the file.
  if (opened || (err != EACCES && err != EPERM)) return 0;
  return err;
}

Result<FileChange> file_change(int dir_fd, const std::string& name, const std::string& relative, std::uint64_t bytes,
                               const StarterMap& starter) {
  // Only files the starter lists are read here; a new file is `added` without its content being
  // looked at.
  const auto listed = starter.find(relative);
  if (listed == starter.end()) return FileChange::added;
  // Too large to hash, so it counts as modified unread. The size problem itself is added after the
  // walk. A file of exactly 1,048,576 bytes is still read.
  if (bytes > kMaxFileBytes) return FileChange::modified;
  auto content = read_in_folder(dir_fd, name.c_str(), relative, kMaxFileBytes);
  if (!content) return fail(content.error());
  // The digests are compared as text, so the starter's must be in the form sha256_hex writes.
  return sha256_hex(*content) == listed->second ? FileChange::unchanged : FileChange::modified;
}

// One entry of the walk, in byte order of the names, a folder before it is
// opened: whether the walk enters it.
Result<TreeStep> scan_entry(const TreeEntry& entry, Walk& walk) {
  const std::string& name = entry.name;
  const std::string& relative = entry.relative.native();
  if (entry.is_mount) {
    walk.scan.excluded.push_back({relative, ExclusionReason::link});
    return TreeStep::leave_out;
  }
  if (++walk.counter > kMaxEntriesWalked - 1) return TreeStep::stop;
  // The whole path is tested, and the message leaves the name out because it could not be shown as
  // text.
  if (!is_valid_utf8(relative)) {
    walk.scan.problems.emplace_back("A file name in the project is not valid text. Rename it and check again.");
    return TreeStep::leave_out;
  }
  // The entry's own name is enough: a folder is entered only after its name passed this same test.
  if (holds_unsafe_character(name)) {
    walk.scan.problems.push_back(
        fmt::format("The name {} holds \\, : or a control character. Rename it and check again.", relative));
    return TreeStep::leave_out;
  }
  struct stat st {};
  if (::fstatat(entry.folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(io_error_from_errno(errno));
  // For a folder, the device of the folder that holds it is needed too: a differing device marks a
  // mount point even where `is_mount` is not set.
  struct stat holder {};
  if (S_ISDIR(st.st_mode) && ::fstat(entry.folder_fd, &holder) != 0) return fail(io_error_from_errno(errno));

  if (S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && st.st_dev != holder.st_dev)) {
    walk.scan.excluded.push_back({relative, ExclusionReason::link});
    return TreeStep::leave_out;
  }
  if (S_ISDIR(st.st_mode)) {
    // Tested before the depth, so a deeply nested node_modules is left out quietly instead of
    // becoming a problem. The added "/" marks the entry as a folder in the list.
    if (is_ignored_folder(name)) {
      walk.scan.excluded.push_back({relative + "/", ExclusionReason::ignored_folder});
    } else if (entry.too_deep) {
      // Deeper than any walk goes: the candidate moves it, nothing is packed meanwhile.
      walk.scan.problems.push_back(fmt::format(
          "The folder {} lies more than {} folders deep. Move its files nearer the top and check again.",
          echo_cut(relative), kMaxFolderDepth));
    } else {
      // The one place where the walk is told to enter a folder.
      return TreeStep::go_on;
    }
  } else if (S_ISREG(st.st_mode) && is_editor_save_leftover(name)) {
    // A save's temporary file is the editor's, not the candidate's: left
    // out like the editor's listing leaves it out.
  } else if (!S_ISREG(st.st_mode) || table_holds(kSystemFiles, name)) {
    // FIFOs, sockets and devices are never opened: a FIFO would block.
    walk.scan.excluded.push_back({relative, ExclusionReason::system_file});
  } else if (is_possible_secret(name)) {
    // Secrets are tested before archives, so the first matching reason is the one shown:
    // ".env.zip" is listed as a possible secret, not as a nested archive.
    walk.scan.excluded.push_back({relative, ExclusionReason::possible_secret});
  } else if (is_nested_archive(name)) {
    walk.scan.excluded.push_back({relative, ExclusionReason::nested_archive});
  } else {
    const auto bytes = static_cast<std::uint64_t>(st.st_size);
    Result<FileChange> change = FileChange::added;
    if (const int denied = denied_open(entry.folder_fd, name.c_str()); denied != 0) {
      // Listed, unread, as a starter file too large to read is.
      walk.scan.problems.push_back(fmt::format(
          "{}. Make it readable or move it out of the project folder, and check again.",
          folder_read_failure(relative, denied).text()));
      // Its digest cannot be checked, so a starter file is reported as modified rather than
      // unchanged. It stays in the included list and is not reported as removed.
      if (walk.starter.contains(relative)) change = FileChange::modified;
    } else {
      change = file_change(entry.folder_fd, name, relative, bytes, walk.starter);
    }
    if (!change) return fail(change.error());
    // Adds the size from the metadata, so unread files count towards the total as well.
    walk.scan.totalBytes += bytes;
    walk.scan.included.push_back({relative, bytes, *change});
  }
  // Files end here too: they are already recorded, and the answer only says that there is nothing
  // to enter.
  return TreeStep::leave_out;
}

}  // namespace

StarterMap starter_map(const records::EngLocalState& local) {
  StarterMap map;
  // If the record lists a path twice, the later digest wins.
  for (const auto& file : local.starterFiles) map.insert_or_assign(file.path, file.sha256);
  return map;
}

bool is_editor_save_leftover(std::string_view name) {
  // The length test demands at least one character between the dot and the ending. The ending has
  // 12 characters, so ".a.varnex-save" (14) matches and "..varnex-save" (13) does not.
  return name.size() > kEditorSaveSuffix.size() + 1 && name.starts_with('.') && name.ends_with(kEditorSaveSuffix);
}

// Works on the name alone, in any ASCII letter case: "ID_RSA" and "server.PEM" match, while
// "id_rsa.pub" does not.
bool is_possible_secret(std::string_view name) {
  const std::string lower = ascii_lowered(name);
  if (lower == ".env" || lower == "id_rsa" || lower == "id_ed25519" || lower == "credentials.json") return true;
  if (lower.starts_with(".env.")) {
    const std::string_view rest = std::string_view(lower).substr(5);
    // Templates are meant to be shared, so ".env.example" is packed while ".env.local" is held
    // back.
    if (rest == "sample" || rest == "example" || rest == "template") return false;
    if (!rest.empty()) return true;
  }
  // The length test asks for something before the ending: "a.pem" matches, a file named just
  // ".pem" does not.
  return lower.size() >= 5 && (lower.ends_with(".pem") || lower.ends_with(".p12") || lower.ends_with(".pfx"));
}

bool is_nested_archive(std::string_view name) {
  const std::string lower = ascii_lowered(name);
  const auto extension = name_extension(lower);
  return extension && table_holds(kArchiveExtensions, *extension);
}

Result<std::string> read_project_file(int project_fd, std::string_view relative, std::size_t cap) {
  // "src/app/main.py" splits at the last slash into the folder "src/app" and the name "main.py".
  // The name is copied because the read needs a terminated string, which a view does not promise.
  const auto slash = relative.rfind('/');
  const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  if (slash == std::string_view::npos) return read_in_folder(project_fd, name.c_str(), relative, cap);
  auto folder = open_folder_below(project_fd, relative.substr(0, slash));
  // The failure names the file asked for, not the folder that could not be opened.
  if (!folder) return fail(folder_read_failure(relative, folder.error()));
  return read_in_folder(folder->get(), name.c_str(), relative, cap);
}

Result<UniqueFd> open_project_folder(const std::filesystem::path& folder, std::string_view missing) {
  // A link opened with O_NOFOLLOW | O_DIRECTORY fails with ENOTDIR, as a
  // file would: the entry itself tells which it is.
  const auto refused = [&](int err, int dir_fd, const char* name) -> Result<UniqueFd> {
    struct stat st {};
    if (err == ELOOP || (err == ENOTDIR && ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))) {
      return fail(AppError::execution(std::string(kLinkedProjectFolder)));
    }
    if (err == ENOENT || err == ENOTDIR) return fail(AppError::not_found(std::string(missing)));
    return fail(io_error_from_errno(err));
  };
  const std::filesystem::path task = folder.parent_path();
  // A folder given as a single relative component has no parent path, so the current directory
  // stands in. `task` must stay alive as long as this pointer is used.
  const char* task_name = task.empty() ? "." : task.c_str();
  // O_NOFOLLOW guards only the last component of a path. That is why the task's folder is opened
  // on its own and the project folder then relative to it; links higher up are still followed.
  UniqueFd task_fd(::open(task_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!task_fd) return refused(errno, AT_FDCWD, task_name);
  auto project = open_folder_at(task_fd.get(), folder.filename().c_str());
  if (!project) return refused(project.error(), task_fd.get(), folder.filename().c_str());
  return std::move(*project);
}

Result<ProjectFolderScan> scan_project_folder(const std::filesystem::path& folder, std::string_view root,
                                              const StarterMap& starter) {
  auto project = open_project_folder(folder, kMissingProjectFolder);
  if (!project) return fail(project.error());
  return scan_project_folder_at(project->get(), root, starter);
}

Result<ProjectFolderScan> scan_project_folder_at(int project_fd, std::string_view root, const StarterMap& starter,
                                                 const ProjectStepHook& before_step) {
  ProjectFolderScan scan;
  scan.root = std::string(root);
  Walk walk{starter, scan};
  // Links are entries, never entered; each folder is opened relative to its
  // parent without following a link, so one swapped for a link meanwhile
  // fails the scan instead of leading it outside.
  // A folder the candidate may not read is named below the project folder.
  TreeWalkOptions options{.stop_at_mounts = true, .in_name_order = true, .unreadable_folder_prefix = ""};
  // The hook is captured by reference, which holds because the walk ends inside this call.
  if (before_step) options.before_entering = [&](const std::filesystem::path& relative) { before_step(relative.native()); };
  const auto choose = [&walk](const TreeEntry& entry) { return scan_entry(entry, walk); };
  if (auto walked = walk_tree_choosing_at(project_fd, "", options, choose); !walked) return fail(walked.error());
  if (walk.counter >= kMaxEntriesWalked) {
    scan.problems.push_back(fmt::format(
        "The project folder has more than {} entries. Remove dependency or data folders and check again.",
        kMaxEntriesWalked));
  }

  // The walk's order is by name within each folder, which is not path order: it visits "a/z"
  // before "a.txt", yet "." sorts before "/", so by path "a.txt" comes first.
  std::stable_sort(scan.included.begin(), scan.included.end(),
                   [](const IncludedFile& a, const IncludedFile& b) { return a.path < b.path; });
  std::stable_sort(scan.excluded.begin(), scan.excluded.end(),
                   [](const ExcludedEntry& a, const ExcludedEntry& b) { return a.path < b.path; });

  // These views point into scan.included, which must not be changed or sorted again from here on.
  std::set<std::string_view> included_paths;
  for (const auto& file : scan.included) included_paths.insert(file.path);
  for (const auto& [path, digest] : starter) {
    // Lists a starter file that is absent from the included list for whatever reason, so one
    // replaced by a link appears here as well as among the excluded.
    if (!included_paths.contains(path)) scan.removedFromStarter.push_back(path);
  }

  std::set<std::string> lowered_paths;
  for (const auto& file : scan.included) {
    // Such a pair would collide on a file system that ignores case. After "README.md" is stored as
    // "readme.md", "Readme.md" fails to insert and is the one named. Whole paths are compared, so
    // folders differing in case count too; only ASCII letters are folded.
    if (!lowered_paths.insert(ascii_lowered(file.path)).second) {
      scan.problems.push_back(fmt::format("Two files differ only by letter case ({}). Rename one.", file.path));
    }
    if (file.bytes > kMaxFileBytes) {
      scan.problems.push_back(
          fmt::format("{} is larger than 1 MB. Remove large data or generated files.", file.path));
    }
    // Measures "root/path" in bytes, the 1 being the slash. With a root of 10 bytes a path may
    // have 229, since 10 + 1 + 229 is exactly 240.
    if (root.size() + 1 + file.path.size() > kMaxEntryNameBytes) {
      scan.problems.push_back(fmt::format("The path {} is too long.", file.path));
    }
  }
  if (scan.included.size() > kMaxIncludedFiles) {
    scan.problems.push_back(fmt::format("The project has {} files after caches are left out; the limit is {}.",
                                        scan.included.size(), kMaxIncludedFiles));
  }
  if (scan.totalBytes > kMaxTotalBytes) {
    scan.problems.emplace_back(
        "The project is larger than 20 MB. Leave out virtual environments, caches and build output.");
  }
  // Asked only of tasks whose starter had the file at the top; a copy in a subfolder does not
  // satisfy it.
  if (starter.contains("varnex.json") && !included_paths.contains("varnex.json")) {
    scan.problems.emplace_back(
        "varnex.json is missing from the top of the project folder. Restore it from the starter.");
  }
  // Problems travel inside a successful result, so a caller has to look at `problems` before it
  // packs.
  return scan;
}

}  // namespace varnex::task::handin
