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
#include "util/atomic_file.hpp"
#include "util/display_path.hpp"
#include "util/folder_listing.hpp"
#include "util/relative_path.hpp"
#include "util/tree_write.hpp"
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
  const UniqueFd entry(::open(folder.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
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

std::expected<BoundedFile, BoundedReadFailure> read_state_file_below(const std::filesystem::path& root,
                                                                     const std::filesystem::path& path,
                                                                     std::size_t cap) {
  const auto failed = [](int error) {
    return std::unexpected(BoundedReadFailure{.reason = BoundedReadFailure::System, .error = error});
  };
  const std::filesystem::path inside = path.lexically_relative(root);
  if (inside.empty() || *inside.begin() == ".." || !inside.has_filename()) return failed(EINVAL);
  auto folder = open_root_folder_below(root, inside.parent_path().native());
  if (!folder) return failed(folder.error());
  return read_bounded_regular_file_at(folder->get(), inside.filename().c_str(), cap, false);
}

Result<void> write_state_file(const std::filesystem::path& path, std::string_view bytes) {
  auto folder = make_and_open_folder(path.parent_path());
  if (!folder) return fail(folder.error());
  return write_file_atomic_in(folder->get(), path.filename().c_str(), bytes);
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

namespace {

std::unexpected<ReadRefusal> refused(RefusalKind kind, std::string text = {}, mode_t mode = 0) {
  return std::unexpected(ReadRefusal{kind, std::move(text), mode});
}

// The folder `parent` ("/"-separated, "" the project itself) below the open
// project folder, every component opened relative to the one before without
// following a link. A folder link on the way is followed only where its
// real location is inside the project, and that location is then opened
// from the project's descriptor the same way, so a folder swapped for a
// link meanwhile fails the read instead of leading it out.
std::expected<UniqueFd, ReadRefusal> open_holding_folder(const std::filesystem::path& folder, int project_fd,
                                                         std::string_view parent) {
  auto direct = open_folder_for_lookup_below(project_fd, parent);
  if (direct) return std::move(*direct);
  // A link, or something else than a folder, on the way.
  if (direct.error() != ENOTDIR && direct.error() != ELOOP) {
    return refused(RefusalKind::Failed, system_error_text(direct.error()));
  }
  // "/." so that what stands in a folder's place must be one.
  const auto canonical = canonical_path(join_relative_path(folder, parent) / ".");
  if (!canonical) return refused(RefusalKind::Failed, system_error_text(errno));
  if (!path_within(*canonical, folder)) return refused(RefusalKind::OutsideFolder);
  const std::filesystem::path inside = canonical->lexically_relative(folder);
  if (inside.native() == parent) return refused(RefusalKind::Failed, system_error_text(direct.error()));
  auto resolved =
      open_folder_for_lookup_below(project_fd, inside == "." ? std::string_view() : std::string_view(inside.native()));
  if (!resolved) return refused(RefusalKind::OutsideFolder);
  return std::move(*resolved);
}

}  // namespace

std::expected<std::string, ReadRefusal> read_project_file(const std::filesystem::path& folder,
                                                         std::string_view relative) {
  if (!is_safe_relative_path(relative)) return refused(RefusalKind::Failed, "not a safe relative path");
  // The project folder as its check resolved it; nothing below it is
  // reached but through its descriptor. Only looked into, as a path would
  // be: a folder that may be searched but not listed still gives its files.
  const UniqueFd project(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!project) return refused(RefusalKind::Failed, system_error_text(errno));
  const std::size_t slash = relative.rfind('/');
  const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  auto holder = open_holding_folder(folder, project.get(),
                                    slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash));
  if (!holder) return std::unexpected(std::move(holder.error()));

  struct stat st {};
  if (::fstatat(holder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return refused(RefusalKind::Failed, system_error_text(errno));
  }
  if (S_ISLNK(st.st_mode)) return refused(RefusalKind::LinkNotFollowed);
  // A folder, FIFO, socket or device: never opened.
  if (!S_ISREG(st.st_mode)) return refused(RefusalKind::Failed, std::string(kNotRegularFile), st.st_mode);
  if (static_cast<std::uint64_t>(st.st_size) > kProjectFileMaxBytes) return refused(RefusalKind::Failed, "larger than 1 MB");

  auto read = read_bounded_regular_file_at(holder->get(), name.c_str(), kProjectFileMaxBytes, true);
  if (!read) {
    if (read.error().reason == BoundedReadFailure::NotRegular) {
      return refused(RefusalKind::Failed, std::string(kNotRegularFile), read.error().mode);
    }
    // The file became a link after it was examined.
    if (read.error().error == ELOOP) return refused(RefusalKind::LinkNotFollowed);
    return refused(RefusalKind::Failed, system_error_text(read.error().error));
  }
  if (read->bytes.size() > kProjectFileMaxBytes) return refused(RefusalKind::Failed, "larger than 1 MB");
  if (read->bytes.size() != static_cast<std::uint64_t>(st.st_size)) return refused(RefusalKind::Failed, "changed while reading");
  return std::move(read->bytes);
}

}  // namespace varnex::projects
