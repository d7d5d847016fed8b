// The starter archive becomes the task's project folder. Every test runs,
// and every file is decompressed, in memory before the first write; the
// files then go into a working folder beside the project folder, and only a
// complete working folder is moved into place, by one rename. A project
// folder that holds anything is never touched.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "eng/eng.hpp"
#include "util/ascii.hpp"
#include "util/atomic_file.hpp"
#include "util/file_names.hpp"
#include "util/folder_listing.hpp"
#include "util/relative_path.hpp"
#include "util/sha256.hpp"
#include "util/tree_remove.hpp"
#include "util/unicode.hpp"
#include "zip/zip.hpp"

namespace varnex::eng {
namespace {

namespace fs = std::filesystem;

struct StarterEntry {
  std::string path;  // below the starter root, "/"-separated
  std::string data;
};

AppError integrity(std::string_view text) { return AppError::integrity(std::string(text)); }

// The cause of these three is dropped on purpose: no error names an entry.
AppError unsafe_path_error() { return integrity("the starter contains an unsafe path"); }
AppError undecodable_error() { return integrity("a starter file could not be decompressed"); }
AppError unreadable_entry_error() { return integrity("a starter entry could not be read"); }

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
    if (!parts) return fail(unsafe_path_error());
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
    entries.push_back({std::move(path), std::move(*data)});
  }
  return entries;
}

// True when a listing yields an item, and also when it cannot be opened or
// read: only a listing seen empty counts as empty.
bool folder_has_entries(const fs::path& folder) {
  const FolderFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!dir) return true;
  auto listed = list_folder_entries(dir.get());
  return !listed || !listed->empty();
}

Result<void> write_new_file(const fs::path& target, std::string_view data) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(io_error_to_app_error(std::error_code(errno, std::generic_category())));
  auto written = write_all_to_fd(fd, data);
  if (::close(fd) != 0 && written) {
    return fail(io_error_to_app_error(std::error_code(errno, std::generic_category())));
  }
  return written;
}

Result<std::vector<records::StarterFile>> write_starter_files(const std::vector<StarterEntry>& entries,
                                                              const fs::path& working) {
  std::vector<records::StarterFile> files;
  files.reserve(entries.size());
  for (const StarterEntry& entry : entries) {
    const fs::path target = working / entry.path;
    if (auto made = make_folders(target.parent_path()); !made) return fail(made.error());
    if (auto written = write_new_file(target, entry.data); !written) return fail(written.error());
    files.push_back({.path = entry.path, .sha256 = sha256_hex(entry.data), .bytes = entry.data.size()});
  }
  return files;
}

}  // namespace

Result<std::vector<records::StarterFile>> extract_starter(std::string_view archive_bytes, std::string_view expected_hash,
                                                          std::string_view starter_root,
                                                          const std::filesystem::path& task_folder) {
  if (!matches_hash(archive_bytes, expected_hash)) {
    return fail(integrity(
        "the downloaded starter does not match the hash the platform sent; nothing was written. Try the download again"));
  }
  if (!is_valid_starter_folder_name(starter_root)) return fail(integrity("the starter folder name is not valid"));
  auto archive = zip::Archive::open(archive_bytes);
  if (!archive) return fail(integrity("the starter download is not a readable ZIP"));
  if (archive->entry_count() > kMaxStarterEntries) return fail(integrity("the starter has too many entries"));
  auto entries = read_entries(*archive, starter_root);
  if (!entries) return fail(entries.error());
  if (entries->empty()) return fail(integrity("the starter is empty"));

  const fs::path project = task_folder / std::string(starter_root);
  const fs::path working = task_folder / ("." + std::string(starter_root) + ".partial");
  std::error_code ec;
  if (fs::exists(fs::status(project, ec))) {
    if (folder_has_entries(project)) {
      return fail(AppError::io("a project folder for this task already exists; it was left untouched"));
    }
    // An empty folder, which the rename below could also replace; removing
    // it first keeps the commit one plain rename onto nothing.
    fs::remove(project, ec);
    if (ec) return fail(io_error_to_app_error(ec));
  }
  if (auto made = make_folders(task_folder); !made) return fail(made.error());
  // A leftover of an earlier run, removed without following its links.
  if (auto removed = remove_tree(working); !removed) return fail(removed.error());
  if (auto made = make_folders(working); !made) return fail(made.error());

  auto files = write_starter_files(*entries, working);
  if (!files) {
    (void)remove_tree(working);
    return fail(files.error());
  }
  fs::rename(working, project, ec);
  if (ec) return fail(io_error_to_app_error(ec));
  std::stable_sort(files->begin(), files->end(),
                   [](const records::StarterFile& a, const records::StarterFile& b) { return a.path < b.path; });
  return std::move(*files);
}

}  // namespace varnex::eng
