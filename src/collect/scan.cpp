#include "collect/scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "collect_ignore/ignore_rules.hpp"
#include "error/app_error.hpp"
#include "util/ascii.hpp"
#include "files/file_names.hpp"
#include "files/file_tree.hpp"
#include "files/folder_listing.hpp"
#include "util/parallel_for.hpp"
#include "util/unicode.hpp"

namespace varnex::collect {
namespace {

using collect_ignore::compare_utf16;

constexpr std::array<std::string_view, 60> kExcludedFolderNames = {
    "node_modules", ".git",         ".hg",           ".svn",         "dist",         "build",
    "out",          ".next",        ".nuxt",         ".turbo",       ".cache",       ".parcel-cache",
    "venv",         ".venv",        "env",           "__pycache__",  ".pytest_cache", ".mypy_cache",
    "target",       "vendor",       ".idea",         ".vscode",      ".cursor",      "bin",
    "obj",          "Pods",         ".gradle",       "DerivedData",  ".terraform",   ".vercel",
    ".expo",        ".varnex",      ".tox",          ".eggs",        ".ruff_cache",  "__MACOSX",
    ".scratch",     ".tmp",         ".temp",         ".svelte-kit",  ".astro",       ".angular",
    ".docusaurus",  ".output",      ".nx",           ".yarn",        ".pnpm-store",  ".sass-cache",
    ".nyc_output",  "htmlcov",      ".hypothesis",   ".ipynb_checkpoints", ".dart_tool", ".stack-work",
    ".serverless",  ".aws-sam",     ".wrangler",     ".netlify",     "storybook-static", "_build",
};

constexpr std::array<std::string_view, 10> kAiToolFolderNames = {
    ".roo", ".codex", ".aider", ".cline", ".claude", ".continue", ".windsurf", ".specstory", "chat-history",
    "agent-transcripts",
};

// Extensions that only sources have; used by the coverage report test.
constexpr std::array<std::string_view, 39> kSourceExtensions = {
    "py", "pyi", "ipynb", "ts",  "tsx",   "mts",   "cts",   "js",    "jsx", "mjs", "cjs", "go", "rs",
    "java", "kt", "kts",  "rb",  "php",   "cs",    "swift", "scala", "sql", "sh",  "r",   "jl", "c",
    "cc", "cpp",  "h",    "hpp", "m",     "mm",    "vue",   "svelte", "dart", "ex", "exs", "lua", "scss",
};

constexpr std::array<std::string_view, 5> kStrongCoverageMarkers = {
    "lcov.info", "clover.xml", "coverage-final.json", "coverage-summary.json", "cobertura-coverage.xml",
};
constexpr std::array<std::string_view, 3> kWeakCoverageMarkers = {"prettify.js", "sorter.js", "block-navigation.js"};
constexpr std::array<std::string_view, 7> kWeakCoverageExtensions = {"htm", "xml", "css", "html", "json", "info", "lcov"};

bool begins_aider(std::string_view lower) { return lower.starts_with(".aider.") || lower.starts_with(".aider-"); }

// The system's text for a failed call, in the form of the client's other
// input and output errors.
std::string system_error_text(int err) { return io_error_from_errno(err).text(); }

struct Listed {
  std::string name;  // the bytes as the system gives them
  std::string text;  // lossy UTF-8
  unsigned char type = DT_UNKNOWN;
  // The entry's own status (links not followed), taken while listing.
  bool stat_ok = false;
  mode_t mode = 0;
  off_t size = 0;
  // For a folder the walk may enter: its real path lies in the project.
  bool inside = false;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Every entry of the open folder `fd` but "." and "..", with its name as
// text; the system error of a failed read.
std::expected<std::vector<Listed>, int> list_entries(int fd) {
  auto listed = list_folder_entries(fd);
  if (!listed) return std::unexpected(listed.error());
  std::vector<Listed> entries(listed->size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    FolderEntry& from = (*listed)[i];
    Listed& item = entries[i];
    item.text = is_valid_utf8(from.name) ? from.name : utf8_lossy(from.name);
    item.name = std::move(from.name);
    item.type = from.type;
  }
  return entries;
}

bool is_unsafe_name(std::string_view text) {
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b <= 0x1F || b == 0x7F || ch == '/' || ch == '\\') return true;
  }
  return text.find("\xEF\xBF\xBD") != std::string_view::npos;  // U+FFFD
}

std::string replace_controls(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    const auto b = static_cast<unsigned char>(ch);
    if (b <= 0x1F || b == 0x7F) ch = '?';
  }
  return out;
}

bool lies_inside(std::string_view real, std::string_view root) {
  if (root == "/") return true;
  return real == root || (real.size() > root.size() && real.starts_with(root) && real[root.size()] == '/');
}

// The coverage report test of the folder as opened.
bool coverage_report_at(const std::expected<UniqueFd, int>& dir) {
  if (!dir) return false;
  auto listed = list_entries(dir->get());
  if (!listed) return false;
  const int dir_fd = dir->get();
  std::vector<std::string> names;
  for (const Listed& entry : *listed) {
    unsigned char type = entry.type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dir_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR || type == DT_LNK) continue;
    names.push_back(ascii_lowered(entry.text));
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return compare_utf16(a, b) < 0; });

  std::size_t weak = 0;
  for (const std::string& name : names) {
    if (table_holds(kStrongCoverageMarkers, name)) return true;
    const auto ext = name_extension(name);
    if (table_holds(kWeakCoverageMarkers, name) || (ext && table_holds(kWeakCoverageExtensions, *ext))) {
      ++weak;
      continue;
    }
    if (ext && table_holds(kSourceExtensions, *ext)) return false;
  }
  return weak >= 1;
}

// One folder of the walk as its listing left it: the entries in UTF-16
// order with their status, or the system error of a failed open or listing.
struct ListedFolder : FolderListing {
  int error = 0;
  std::vector<Listed> entries;
};

class Scan {
 public:
  Scan(const std::filesystem::path& root, std::size_t max_entries, std::size_t max_depth)
      : root_(root.native()), max_entries_(max_entries), max_depth_(max_depth) {}

  // Breadth first. Helper threads open and list folders and take their
  // entries' status ahead of the decisions (ignore rules, limits, what to
  // enter), which are made on the calling thread one folder at a time in
  // queue order, so the answer is the one a plain walk gives.
  std::expected<ScanLists, ScanError> run(const ScanOptions& options) {
    if (std::unique_ptr<char, decltype(&std::free)> real(::realpath(root_.c_str(), nullptr), &std::free); real) {
      root_real_ = std::string(real.get());
      if (*root_real_ == "/") root_real_->clear();  // so that a folder below is "/" + its path
    }
    std::expected<UniqueFd, int> root = std::unexpected(0);
    if (const int fd = options.open_root ? options.open_root(root_.c_str(), kFolderFlags)
                                         : ::open(root_.c_str(), kFolderFlags);
        fd >= 0) {
      root = UniqueFd(fd);
    } else {
      root = std::unexpected(errno);
    }
    if (root) root_fd_ = root->get();
    const BreadthFirstOptions walk{.threads = io_batch_threads(), .listed_ahead = kListedAhead,
                                   .before_entering = options.before_entering};
    std::optional<ScanError> failed;
    walk_tree_breadth_first(
        std::move(root), walk,
        [this](const QueuedFolder& folder, int fd, int error) { return list_folder(folder, fd, error); },
        [&](const QueuedFolder& folder, int fd, FolderListing& listing, std::vector<QueuedFolder>& enter) {
          failed = decide_folder(folder, fd, static_cast<const ListedFolder&>(listing), enter);
          return !failed;
        });
    if (failed) return std::unexpected(std::move(*failed));
    return std::move(out_);
  }

 private:
  // Folders listed ahead of the decisions at most; each holds its folder
  // open.
  static constexpr std::size_t kListedAhead = 128;

  std::string full_path(std::string_view rel) const {
    if (rel.empty()) return root_;
    std::string full = root_;
    if (!full.ends_with('/')) full.push_back('/');
    full += rel;
    return full;
  }

  void skip(std::string path, std::string_view reason, std::optional<std::string> detail = std::nullopt) {
    out_.skipped.push_back(SkippedFile{std::move(path), std::string(reason), std::move(detail)});
  }

  // Any thread: touches nothing of the scan's own state but what the
  // walk handed over.
  std::unique_ptr<FolderListing> list_folder(const QueuedFolder& folder, int dir_fd, int error) const {
    auto out = std::make_unique<ListedFolder>();
    if (error != 0) {
      out->error = error;
      return out;
    }
    auto listed = list_entries(dir_fd);
    if (!listed) {
      out->error = listed.error();
      return out;
    }
    out->entries = std::move(*listed);
    std::stable_sort(out->entries.begin(), out->entries.end(),
                     [](const Listed& a, const Listed& b) { return compare_utf16(a.text, b.text) < 0; });
    bool cargo_toml = false;
    for (const Listed& entry : out->entries) {
      if (entry.text == "Cargo.toml") cargo_toml = true;
    }
    for (Listed& entry : out->entries) {
      if (is_unsafe_name(entry.text)) continue;  // reported by name, never looked at
      auto status = entry_status_at(dir_fd, entry.name.c_str());
      if (!status) continue;
      entry.stat_ok = true;
      entry.mode = status->mode;
      entry.size = static_cast<off_t>(status->size);
      // Where a folder the walk may enter really lies is asked here, side by
      // side with the other folders' listings, not while deciding one entry
      // after another: where the project folder could not be resolved once,
      // resolving a path costs a call per part of it. A mount's root shows
      // what lies elsewhere, wherever its path resolves.
      if (S_ISDIR(entry.mode) && !is_ai_tool_folder(entry.text) && !is_excluded_folder(entry.text, cargo_toml)) {
        entry.inside = !status->mount_root &&
                       resolves_inside(folder.relative.empty() ? entry.text : folder.relative + "/" + entry.text);
      }
    }
    return out;
  }

  std::optional<ScanError> decide_folder(const QueuedFolder& folder, int dir_fd, const ListedFolder& listed,
                                         std::vector<QueuedFolder>& queue) {
    if (listed.error == EMFILE || listed.error == ENFILE || listed.error == ENOMEM) {
      return ScanError{ScanError::Kind::Io, system_error_text(listed.error), listed.error};
    }
    if (listed.error != 0) {
      return ScanError{ScanError::Kind::RootRefused, fmt::format("{} could not be read: {}",
                                                                 utf8_lossy(full_path(folder.relative)),
                                                                 system_error_text(listed.error))};
    }
    const std::vector<Listed>& entries = listed.entries;
    bool cargo_toml = false;
    const Listed* ignore_files[2] = {nullptr, nullptr};
    for (const Listed& entry : entries) {
      if (entry.text == "Cargo.toml") cargo_toml = true;
      if (entry.text == collect_ignore::kGitIgnoreName) ignore_files[0] = &entry;
      if (entry.text == collect_ignore::kVarnexIgnoreName) ignore_files[1] = &entry;
    }
    for (const Listed* file : ignore_files) {
      if (file != nullptr) collect_ignore::load_ignore_file(rules_, dir_fd, file->name, folder.relative);
    }

    for (const Listed& entry : entries) {
      if (++entries_met_ > max_entries_) {
        return ScanError{ScanError::Kind::TooManyEntries,
                         fmt::format("The folder has more than {} entries outside dependency folders. "
                                     "Choose a smaller folder.",
                                     max_entries_)};
      }
      handle_entry(folder, dir_fd, entry, cargo_toml, queue);
    }
    return std::nullopt;
  }

  void handle_entry(const QueuedFolder& folder, int dir_fd, const Listed& entry, bool cargo_toml,
                    std::vector<QueuedFolder>& queue) {
    const std::string& name = entry.text;
    std::string rel = folder.relative.empty() ? name : folder.relative + "/" + name;
    if (is_unsafe_name(name)) return skip(replace_controls(rel), "unsafe_path");

    if (!entry.stat_ok) return skip(std::move(rel), "unreadable");
    if (S_ISLNK(entry.mode)) return skip(std::move(rel), "symlink", "link not followed");

    if (!S_ISDIR(entry.mode)) {
      // FIFOs, sockets and devices: reading one could block or never end.
      if (!S_ISREG(entry.mode)) return skip(std::move(rel), "unreadable");
      if (is_ai_transcript_file(name)) return skip(std::move(rel), "ai_transcripts");
      if (name == ".gitattributes") out_.attribute_paths.push_back(rel);
      out_.files.push_back(ScanFile{std::move(rel), static_cast<std::uint64_t>(entry.size)});
      return;
    }

    if (is_ai_tool_folder(name)) return skip(rel + "/", "ai_transcripts", "folder not read");
    if (is_excluded_folder(name, cargo_toml)) return skip(rel + "/", "dependency_or_build", "folder not read");
    if (name == "coverage" && coverage_report_at(open_folder_at(dir_fd, entry.name.c_str()))) {
      return skip(rel + "/", "dependency_or_build", "folder not read");
    }
    if (!rules_.empty()) {
      if (const auto* rule = ignoring_rule(rel)) {
        return skip(rel + "/", "ignored", collect_ignore::describe_ignore_rule(*rule));
      }
    }
    if (!entry.inside) return skip(rel + "/", "outside_root");
    if (folder.depth + 1 > max_depth_) return skip(rel + "/", "over_limit", "nested too deeply");
    queue.push_back({std::move(rel), folder.depth + 1});
  }

  // The folder's real path, links followed, lies in the project folder.
  // Every folder the walk enters is a real folder (never a link) listed in
  // the one above it, so its real path is the project folder's followed by
  // its path below it: the project folder is resolved once, not each folder
  // again (a resolution costs a call per part of the path). Without that
  // resolution, a path too long for the system to resolve whole lies there
  // when it opens part by part without meeting a link.
  bool resolves_inside(const std::string& rel) const {
    if (root_real_) return lies_inside(*root_real_ + "/" + rel, root_);
    const std::string full = full_path(rel);
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(full.c_str(), nullptr), &std::free);
    if (real) return lies_inside(real.get(), root_);
    if (errno != ENAMETOOLONG || root_fd_ < 0) return false;
    return open_folder_below(root_fd_, rel).has_value();
  }

  // The rule that ignores the folder or one of the folders above it, the
  // shortest path first; none when the rules keep it.
  const collect_ignore::IgnoreRule* ignoring_rule(std::string_view rel) const {
    for (std::size_t slash = rel.find('/');; slash = rel.find('/', slash + 1)) {
      const std::string_view path = rel.substr(0, slash);
      const auto verdict = collect_ignore::is_ignored(rules_, path);
      if (verdict.ignored) return verdict.rule;
      if (slash == std::string_view::npos) return nullptr;
    }
  }

  std::string root_;
  std::optional<std::string> root_real_;  // none when it cannot be resolved
  int root_fd_ = -1;                      // held by the walk while it runs
  std::size_t max_entries_;
  std::size_t max_depth_;
  std::size_t entries_met_ = 0;
  collect_ignore::IgnoreRuleSet rules_;
  ScanLists out_;
};

}  // namespace

std::span<const std::string_view> excluded_folder_names() { return kExcludedFolderNames; }

bool is_excluded_folder(std::string_view name, bool beside_cargo_toml) {
  if (table_holds(kExcludedFolderNames, name)) return true;
  if (name.starts_with(".next-") || name.starts_with("cmake-build-")) return true;
  return beside_cargo_toml && name.starts_with("target-");
}

bool is_ai_tool_folder(std::string_view name) {
  const std::string lower = ascii_lowered(name);
  return table_holds(kAiToolFolderNames, lower) || begins_aider(lower);
}

bool is_ai_transcript_file(std::string_view name) {
  const std::string lower = ascii_lowered(name);
  return (lower.size() > 6 && begins_aider(lower)) || (lower.size() >= 16 && lower.ends_with(".chat.history.md"));
}

bool is_ai_transcript_path(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
    if (is_ai_tool_folder(path.substr(start, slash - start))) return true;
    start = slash + 1;
  }
  return is_ai_transcript_file(path.substr(start));
}

bool is_coverage_report_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), kFolderFlags);
  if (fd < 0) return false;
  return coverage_report_at(UniqueFd(fd));
}

std::expected<ScanLists, ScanError> scan_project(const std::filesystem::path& root, std::size_t max_entries,
                                                 std::size_t max_depth, const ScanOptions& options) {
  return Scan(root, max_entries, max_depth).run(options);
}

}  // namespace varnex::collect
