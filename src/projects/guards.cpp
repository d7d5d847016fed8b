// The guards of every access to a project folder. Nothing here writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "projects/detail/guards_detail.hpp"
#include "projects/project_lookup.hpp"
#include "util/ascii.hpp"
#include "files/atomic_file.hpp"
#include "util/display_path.hpp"
#include "files/file_tree.hpp"
#include "files/folder_listing.hpp"
#include "files/relative_path.hpp"
#include "files/unchanged_read.hpp"
#include "files/tree_write.hpp"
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

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = decode_utf8_at(text, pos).value_or(U'\uFFFD');
    switch (c) {
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\t': out += "\\t"; continue;
      default: break;
    }
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool bidi = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                      (c >= 0x2066 && c <= 0x2069);
    const bool line_separator = c == 0x2028 || c == 0x2029;
    if (control || bidi || line_separator) {
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c));
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

namespace {

// The folder as the refusals show it.
std::string shown(const std::filesystem::path& folder) { return escaped(display_path(folder)); }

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
    return std::unexpected(fmt::format("{} does not exist.", shown(folder)));
  }
  if (S_ISLNK(st.st_mode)) return std::unexpected(link_text);
  if (S_ISDIR(st.st_mode)) {
    if (before_resolving) before_resolving();
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
    if (!resolved) {
      return std::unexpected(fmt::format("{} could not be opened: {}", shown(folder), system_error_text(errno)));
    }
    // Swapped for a link since it was looked at: the path now leads elsewhere.
    struct stat now {};
    if (::stat(resolved.get(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
      return std::unexpected(link_text);
    }
    return std::filesystem::path(resolved.get());
  }
  return std::unexpected(fmt::format("{} is not a folder.", shown(folder)));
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
  return read_bounded_regular_file_at(folder->get(), inside.filename().c_str(), cap, true);
}

Result<UniqueFd> make_state_folder_below(const std::filesystem::path& root, const std::filesystem::path& folder) {
  const std::filesystem::path inside = folder.lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") return fail(io_error_from_errno(EINVAL));
  if (auto made = make_folders(root); !made) return fail(made.error());
  auto held = open_root_folder_below(root, "");
  if (!held) return fail(io_error_from_errno(held.error()));
  for (const auto& part : inside) {
    if (part == ".") continue;
    auto next = make_folder_at(held->get(), part.c_str(), false);
    if (!next) return fail(next.error());
    *held = std::move(*next);
  }
  return std::move(*held);
}

Result<void> write_state_file_below(const std::filesystem::path& root, const std::filesystem::path& path,
                                    std::string_view bytes) {
  auto folder = make_state_folder_below(root, path.parent_path());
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

std::unexpected<ReadRefusal> refused(RefusalKind kind, std::string text = {}, mode_t mode = 0, int error = 0) {
  return std::unexpected(ReadRefusal{kind, std::move(text), mode, error});
}

// A system failure met looking a name up in the folder `searched` of the
// project ("" the project itself). A folder the user may not search is
// named relative to the project, as the hand-in scan names one it may not
// list.
std::unexpected<ReadRefusal> failed_in(std::string_view searched, int error) {
  if (searched.empty()) return refused(RefusalKind::Failed, system_error_text(error), 0, error);
  return refused(RefusalKind::Failed, folder_read_failure(searched, error).text(), 0, error);
}

struct WayStop {
  int error = 0;
  std::string searched;  // the folder the failed lookup was made in
};

// Each component of `relative` ("" none) opened for lookup from the one
// before, starting at the open project folder, never through a link.
std::expected<UniqueFd, WayStop> open_lookup_way(int project_fd, std::string_view relative,
                                                 const FolderStepHook& before_step) {
  auto folder = open_folder_for_lookup_at(project_fd, ".");
  if (!folder) return std::unexpected(WayStop{folder.error(), {}});
  std::string way;
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string part(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    const std::string searched = way;
    way += way.empty() ? part : "/" + part;
    if (before_step) before_step(way);
    folder = open_folder_for_lookup_at(folder->get(), part.c_str());
    if (!folder) return std::unexpected(WayStop{folder.error(), searched});
  }
  return std::move(*folder);
}

// The folder `parent` ("/"-separated, "" the project itself) below the open
// project folder, every component opened relative to the one before without
// following a link. A folder link on the way is followed only where its
// real location is inside the project, and that location is then opened
// from the project's descriptor the same way, so a folder swapped for a
// link meanwhile fails the read instead of leading it out.
std::expected<UniqueFd, ReadRefusal> open_holding_folder(const std::filesystem::path& folder, int project_fd,
                                                         std::string_view parent, const FolderStepHook& before_step) {
  auto direct = open_lookup_way(project_fd, parent, before_step);
  if (direct) return std::move(*direct);
  const int stop = direct.error().error;
  // A link, or something else than a folder, on the way.
  if (stop != ENOTDIR && stop != ELOOP) return failed_in(direct.error().searched, stop);
  // "/." so that what stands in a folder's place must be one.
  const auto canonical = canonical_path(join_relative_path(folder, parent) / ".");
  if (!canonical) return refused(RefusalKind::Failed, system_error_text(errno), 0, errno);
  if (!path_within(*canonical, folder)) return refused(RefusalKind::OutsideFolder);
  const std::filesystem::path inside = canonical->lexically_relative(folder);
  if (inside.native() == parent) return refused(RefusalKind::Failed, system_error_text(stop), 0, stop);
  auto resolved = open_lookup_way(project_fd, inside == "." ? std::string_view() : std::string_view(inside.native()), {});
  if (!resolved) return refused(RefusalKind::OutsideFolder);
  return std::move(*resolved);
}

}  // namespace

std::expected<UniqueFd, int> open_project_root(const std::filesystem::path& folder) {
  // Only looked into, as a path would be: a folder that may be searched
  // but not listed still gives its files. Its own last component is not
  // followed, so a folder swapped for a link since its check is refused.
  UniqueFd root(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return std::unexpected(errno);
  return root;
}

std::expected<ProjectEntry, ReadRefusal> find_project_entry(const std::filesystem::path& folder, int project_fd,
                                                            std::string_view relative,
                                                            const FolderStepHook& before_step) {
  const std::size_t slash = relative.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  ProjectEntry entry;
  entry.name = std::string(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  auto holder = open_holding_folder(folder, project_fd, parent, before_step);
  if (!holder) return std::unexpected(std::move(holder.error()));
  entry.holder = std::move(*holder);
  if (before_step) before_step(std::string(relative));
  if (::fstatat(entry.holder.get(), entry.name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0) {
    return failed_in(parent, errno);
  }
  return entry;
}

std::expected<std::string, ReadRefusal> read_project_file(const std::filesystem::path& folder,
                                                         std::string_view relative, const ProjectReadHooks& hooks) {
  if (!is_safe_relative_path(relative)) return refused(RefusalKind::Failed, "not a safe relative path");
  // The project folder as its check resolved it; nothing below it is
  // reached but through its descriptor.
  auto project = open_project_root(folder);
  if (!project) return refused(RefusalKind::Failed, system_error_text(project.error()), 0, project.error());
  auto entry = find_project_entry(folder, project->get(), relative, hooks.before_step);
  if (!entry) return std::unexpected(std::move(entry.error()));

  const struct stat& st = entry->status;
  if (S_ISLNK(st.st_mode)) return refused(RefusalKind::LinkNotFollowed);
  // A folder, FIFO, socket or device: never opened.
  if (!S_ISREG(st.st_mode)) return refused(RefusalKind::Failed, std::string(kNotRegularFile), st.st_mode);
  if (static_cast<std::uint64_t>(st.st_size) > kProjectFileMaxBytes) return refused(RefusalKind::Failed, "larger than 1 MB");

  auto read = read_unchanged_file_at(entry->holder.get(), entry->name.c_str(), kProjectFileMaxBytes, hooks.mid_read);
  if (!read) {
    switch (read.error().reason) {
      case UnchangedReadFailure::NotRegular:
        return refused(RefusalKind::Failed, std::string(kNotRegularFile), read.error().mode);
      case UnchangedReadFailure::TooLarge: return refused(RefusalKind::Failed, "larger than 1 MB");
      case UnchangedReadFailure::Changed: return refused(RefusalKind::Failed, "changed while reading");
      case UnchangedReadFailure::System: break;
    }
    // The file became a link after it was examined.
    if (read.error().error == ELOOP) return refused(RefusalKind::LinkNotFollowed);
    return refused(RefusalKind::Failed, system_error_text(read.error().error), 0, read.error().error);
  }
  if (read->size() != static_cast<std::uint64_t>(st.st_size)) return refused(RefusalKind::Failed, "changed while reading");
  return std::move(*read);
}

}  // namespace varnex::projects
