// The guards of every access to a project folder. Nothing here writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "projects/detail/guards_detail.hpp"
#include "projects/project_lookup.hpp"
#include "util/ascii.hpp"
#include "util/display_path.hpp"
#include "util/folder_listing.hpp"
#include "util/relative_path.hpp"
#include "util/unicode.hpp"

namespace varnex::projects {

std::string system_error_text(int err) { return io_error_from_errno(err).text(); }

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator of the outer path
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

namespace {

// The path without trailing "/" and "/." parts: "link/" and "link/." name
// what the link leads to, so the link itself would never be looked at.
std::string without_trailing_separators(std::string path) {
  for (;;) {
    if (path.size() > 1 && path.ends_with('/')) {
      path.pop_back();
    } else if (path.size() > 2 && path.ends_with("/.")) {
      path.resize(path.size() - 2);
    } else {
      return path;
    }
  }
}

}  // namespace

std::expected<std::filesystem::path, std::string> ensure_real_folder(const std::filesystem::path& given,
                                                                    const std::function<void()>& before_resolving) {
  const std::filesystem::path folder = without_trailing_separators(given.native());
  const std::string link_text = "The folder is a symbolic link or junction. Choose the real folder instead.";
  // The entry itself, held while its real path is taken, so that what was
  // found to be a folder is the folder resolved.
  const FolderFd entry(::open(folder.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!entry || ::fstat(entry.get(), &st) != 0) {
    return std::unexpected(fmt::format("{} does not exist.", display_path(folder)));
  }
  if (S_ISLNK(st.st_mode)) return std::unexpected(link_text);
  if (S_ISDIR(st.st_mode)) {
    if (before_resolving) before_resolving();
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
    if (!resolved) {
      return std::unexpected(fmt::format("{} could not be opened: {}", display_path(folder), system_error_text(errno)));
    }
    // Swapped for a link since it was looked at: the path now leads elsewhere.
    struct stat now {};
    if (::stat(resolved.get(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
      return std::unexpected(link_text);
    }
    return std::filesystem::path(resolved.get());
  }
  return std::unexpected(fmt::format("{} is not a folder.", display_path(folder)));
}

std::string root_name(const std::filesystem::path& folder) {
  std::string name = utf8_lossy(folder.filename().native());
  return name.empty() ? std::string("project") : name;
}

std::string describe_path_refusal(const ReadRefusal& refusal) {
  switch (refusal.kind) {
    case RefusalKind::LinkNotFollowed: return "link not followed";
    case RefusalKind::OutsideFolder: return "resolves outside the folder";
    case RefusalKind::Failed: break;
  }
  return refusal.text;
}

std::expected<std::string, ReadRefusal> read_project_file(const std::filesystem::path& folder,
                                                         std::string_view relative) {
  auto failed = [](std::string text) { return std::unexpected(ReadRefusal{RefusalKind::Failed, std::move(text)}); };
  if (!is_safe_relative_path(relative)) return failed("not a safe relative path");
  const std::filesystem::path target = join_relative_path(folder, relative);
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return failed(system_error_text(errno));
  if (S_ISLNK(st.st_mode)) return std::unexpected(ReadRefusal{RefusalKind::LinkNotFollowed, {}});
  if (S_ISDIR(st.st_mode)) return failed(std::string(kNotRegularFile));
  auto canonical = canonical_path(target);
  if (!canonical || !path_within(*canonical, folder)) return std::unexpected(ReadRefusal{RefusalKind::OutsideFolder, {}});
  struct stat checked {};
  if (::stat(canonical->c_str(), &checked) != 0) return std::unexpected(ReadRefusal{RefusalKind::OutsideFolder, {}});
  if (static_cast<std::uint64_t>(st.st_size) > kProjectFileMaxBytes) return failed("larger than 1 MB");

  auto read = read_bounded_regular_file(target, kProjectFileMaxBytes, true);
  if (!read) {
    if (read.error().reason == BoundedReadFailure::NotRegular) return failed(std::string(kNotRegularFile));
    // The final component became a link after it was examined.
    if (read.error().error == ELOOP) return std::unexpected(ReadRefusal{RefusalKind::LinkNotFollowed, {}});
    return failed(system_error_text(read.error().error));
  }
  // The file opened must be the one whose real location was checked: a
  // folder on the way swapped for a link in between would lead elsewhere.
  if (read->device != checked.st_dev || read->inode != checked.st_ino) {
    return std::unexpected(ReadRefusal{RefusalKind::OutsideFolder, {}});
  }
  if (read->bytes.size() > kProjectFileMaxBytes) return failed("larger than 1 MB");
  if (read->bytes.size() != static_cast<std::uint64_t>(st.st_size)) return failed("changed while reading");
  return std::move(read->bytes);
}

}  // namespace varnex::projects
