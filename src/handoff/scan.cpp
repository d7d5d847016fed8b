/*
 * Lists a project folder for handoff, sorting each entry into included files, exclusions with a
 * reason, or problems, and marking files as added, modified or unchanged against the starter.
 * walk_project_files recurses depth first and fills one shared scan; scan_project_folder then
 * sorts the lists and checks the limits that need the whole picture. What the user can put right
 * becomes a problem in a successful result, while a failed system call ends the scan with an
 * error.
 */
#include "handoff/scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "util/file_names.hpp"
#include "util/file_read.hpp"
#include "util/sha256.hpp"
#include "util/unicode.hpp"

namespace varnex::handoff {
namespace {

constexpr std::array<std::string_view, 16> kSkippedFolders = {
    "env",   ".git",  "venv",     "dist",        ".tox",        ".idea",       ".venv",        "build",
    ".eggs", ".vscode", "__MACOSX", "__pycache__", ".mypy_cache", ".ruff_cache", "node_modules", ".pytest_cache"};
constexpr std::array<std::string_view, 3> kSystemFiles = {".DS_Store", "Thumbs.db", "desktop.ini"};
// Lower case and without the dot, since is_nested_archive lowers the name before it looks here.
constexpr std::array<std::string_view, 11> kArchiveExtensions = {"gz",  "xz",  "7z",  "zip", "tar", "tgz",
                                                                 "bz2", "rar", "jar", "whl", "egg"};

// "\" and ":" are legal in Linux names, as are control characters, but an
// archive entry holding them would never read back as a safe path.
bool holds_unsafe_character(std::string_view name) {
  std::size_t pos = 0;
  while (pos < name.size()) {
    const auto c = decode_utf8_at(name, pos);
    // A name that does not decode as UTF-8 counts as unsafe.
    if (!c) return true;
    if (*c == U'\\' || *c == U':' || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return true;
  }
  return false;
}

}  // namespace

bool is_ignored_folder(std::string_view name) { return table_holds(kSkippedFolders, name); }

Result<std::vector<std::string>> list_folder_names(int dir_fd) {
  // The stream gets a descriptor of its own, so the caller's stays open.
  const int own = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return fail(io_error_from_errno(errno));
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::fdopendir(own), &::closedir);
  if (!handle) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(own);
    return fail(io_error_from_errno(err));
  }
  ::rewinddir(handle.get());  // the offset is shared with `dir_fd`
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  // readdir gives no fixed order; sorting by bytes makes the walk and its messages the same from
  // run to run.
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::vector<std::string>> list_folder_names(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(io_error_from_errno(errno));
  // The inner call works on a copy, so this descriptor is still open here and must be closed on
  // success and failure alike.
  auto names = list_folder_names(fd);
  ::close(fd);
  return names;
}

namespace {

// Shared by every level of one recursion. It holds references, so the starter map and the scan
// must outlive it. A walk cut short still returns success; stopped is what tells the levels above
// to end as well.
struct Walk {
  const StarterMap& starter;
  ProjectFolderScan& scan;
  std::uint64_t counter = 0;
  bool stopped = false;
};

Result<FileChange> file_change(const std::filesystem::path& path, const std::string& relative, std::uint64_t bytes,
                               const StarterMap& starter) {
  const auto listed = starter.find(relative);
  // New files are settled without opening them.
  if (listed == starter.end()) return FileChange::added;
  // Too large to hash within the cap, so it is called modified unread; scan_project_folder reports
  // the size as a problem.
  if (bytes > kMaxFileBytes) return FileChange::modified;
  auto content = read_project_file_bytes(path, kMaxFileBytes);
  if (!content) return fail(content.error());
  return sha256_hex(*content) == listed->second ? FileChange::unchanged : FileChange::modified;
}

// The prefix is empty at the top and ends with "/" below it, so prefix plus name is the path from
// the project root. dir_device is the device of dir itself.
Result<void> walk_project_files(const std::filesystem::path& dir, dev_t dir_device, const std::string& prefix,
                                Walk& walk) {
  auto names = list_folder_names(dir);
  if (!names) return fail(names.error());
  for (const std::string& name : *names) {
    if (++walk.counter > kMaxEntriesWalked - 1) {
      walk.stopped = true;
      return {};
    }
    const std::string relative = prefix + name;
    if (!is_valid_utf8(relative)) {
      // The message leaves the name out, since its bytes are not valid text.
      walk.scan.problems.emplace_back("A file name in the project is not valid text. Rename it and check again.");
      continue;
    }
    // Checking the name alone is enough: the folders in the prefix passed this test before the
    // walk went into them.
    if (holds_unsafe_character(name)) {
      walk.scan.problems.push_back(
          fmt::format("The name {} holds \\, : or a control character. Rename it and check again.", relative));
      continue;
    }
    const std::filesystem::path path = dir / name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail(io_error_from_errno(errno));

    // A folder on another device is a mount point and is reported like a link, which keeps the
    // walk on the project's own file system.
    if (S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && st.st_dev != dir_device)) {
      walk.scan.excluded.push_back({relative, ExclusionReason::link});
    } else if (S_ISDIR(st.st_mode)) {
      if (is_ignored_folder(name)) {
        // The trailing "/" marks a folder. Its contents are not visited, so they do not add to the
        // entry count.
        walk.scan.excluded.push_back({relative + "/", ExclusionReason::ignored_folder});
        continue;
      }
      if (auto inner = walk_project_files(path, st.st_dev, relative + "/", walk); !inner) return inner;
      // Without this, the loop would go on with the next name after the limit was reached.
      if (walk.stopped) return {};
    } else if (!S_ISREG(st.st_mode) || table_holds(kSystemFiles, name)) {
      // FIFOs, sockets and devices are never opened: a FIFO would block.
      walk.scan.excluded.push_back({relative, ExclusionReason::system_file});
    } else if (is_possible_secret(name)) {
      // Comes before the archive test, and both come before file_change, so the contents of an
      // excluded file are not read.
      walk.scan.excluded.push_back({relative, ExclusionReason::possible_secret});
    } else if (is_nested_archive(name)) {
      walk.scan.excluded.push_back({relative, ExclusionReason::nested_archive});
    } else {
      const auto bytes = static_cast<std::uint64_t>(st.st_size);
      auto change = file_change(path, relative, bytes, walk.starter);
      if (!change) return fail(change.error());
      walk.scan.totalBytes += bytes;
      walk.scan.included.push_back({relative, bytes, *change});
    }
  }
  return {};
}

}  // namespace

StarterMap starter_map(const records::EngLocalState& local) {
  StarterMap map;
  // When a path is listed twice, the later digest wins.
  for (const auto& file : local.starterFiles) map.insert_or_assign(file.path, file.sha256);
  return map;
}

bool is_possible_secret(std::string_view name) {
  const std::string lower = ascii_lowered(name);
  if (lower == ".env" || lower == "id_rsa" || lower == "id_ed25519" || lower == "credentials.json") return true;
  if (lower.starts_with(".env.")) {
    const std::string_view rest = std::string_view(lower).substr(5);
    // Templates are meant to be shared: ".env.example" is let through, while ".env.local" counts
    // as a secret.
    if (rest == "sample" || rest == "example" || rest == "template") return false;
    if (!rest.empty()) return true;
  }
  // Five characters mean at least one before the suffix, so a file named just ".pem" does not
  // match.
  return lower.size() >= 5 && (lower.ends_with(".pem") || lower.ends_with(".p12") || lower.ends_with(".pfx"));
}

bool is_nested_archive(std::string_view name) {
  const std::string lower = ascii_lowered(name);
  const auto extension = name_extension(lower);
  return extension && table_holds(kArchiveExtensions, *extension);
}

Result<std::string> read_project_file_bytes(const std::filesystem::path& path, std::size_t cap) {
  auto read = read_bounded_regular_file(path, cap, true);
  if (!read) {
    // Told apart from the other failures so that the message can name the file instead of giving a
    // system error.
    if (read.error().reason == BoundedReadFailure::NotRegular) {
      return fail(AppError::io(fmt::format("{} is not a regular file", utf8_lossy(path.native()))));
    }
    return fail(io_error_from_errno(read.error().error));
  }
  return std::move(read->bytes);
}

Result<ProjectFolderScan> scan_project_folder(const std::filesystem::path& folder, std::string_view root,
                                              const StarterMap& starter) {
  struct stat st {};
  // stat follows a link here, so the project folder itself may be one; entries inside are judged
  // by lstat.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail(AppError::not_found("the project folder for this task (prepare it again from the setup step)"));
  }
  ProjectFolderScan scan;
  scan.root = std::string(root);
  Walk walk{starter, scan};
  if (auto walked = walk_project_files(folder, st.st_dev, "", walk); !walked) return fail(walked.error());
  if (walk.counter >= kMaxEntriesWalked) {
    scan.problems.push_back(fmt::format(
        "The project folder has more than {} entries. Remove dependency or data folders and check again.",
        kMaxEntriesWalked));
  }

  // The walk goes by name within each folder, which is not path order: it meets "a/b" before
  // "a.txt", but "." sorts before "/", so the full paths go the other way round.
  std::stable_sort(scan.included.begin(), scan.included.end(),
                   [](const IncludedFile& a, const IncludedFile& b) { return a.path < b.path; });
  std::stable_sort(scan.excluded.begin(), scan.excluded.end(),
                   [](const ExcludedEntry& a, const ExcludedEntry& b) { return a.path < b.path; });

  // Holds views of the paths in scan.included, so that list must not change from here on.
  std::set<std::string_view> included_paths;
  for (const auto& file : scan.included) included_paths.insert(file.path);
  for (const auto& [path, digest] : starter) {
    // A starter file that is still on disk but was excluded also ends up here, because only
    // included paths are compared.
    if (!included_paths.contains(path)) scan.removedFromStarter.push_back(path);
  }

  std::set<std::string> lowered_paths;
  for (const auto& file : scan.included) {
    // The whole path is lowered, so "Docs/a" and "docs/a" clash too. For "README.md" and
    // "readme.md", capitals sort first and the message names the second. Only ASCII letters are
    // folded.
    if (!lowered_paths.insert(ascii_lowered(file.path)).second) {
      scan.problems.push_back(fmt::format("Two files differ only by letter case ({}). Rename one.", file.path));
    }
    if (file.bytes > kMaxFileBytes) {
      scan.problems.push_back(
          fmt::format("{} is larger than 1 MB. Remove large data or generated files.", file.path));
    }
    // The 1 is for the "/" between the root name and the path.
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
  // Asked for only when the starter had this file; an excluded one counts as missing as well.
  if (starter.contains("varnex.json") && !included_paths.contains("varnex.json")) {
    scan.problems.emplace_back(
        "varnex.json is missing from the top of the project folder. Restore it from the starter.");
  }
  return scan;
}

}  // namespace varnex::handoff
