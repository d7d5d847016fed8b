/*
 * Builds a GitReading for one project folder, going from discovery through config, HEAD and
 * attributes to the index, and stopping early where a step rules out the rest. A layout or HEAD
 * that cannot be read ends in GitUnsupported; a reason not to compare found later ends in a
 * GitRead marked as unknown, which still carries layout, head and subdir. The index bytes are
 * loaded once, cut down to the entries below the folder, compared with the disk and used again to
 * count untracked selected files. HEAD and index come from the folder's own git directory, config
 * and info/attributes from the common one.
 */
#include "git_state/git_state.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "files/file_read.hpp"
#include "git_state/detail/index.hpp"
#include "files/relative_path.hpp"
#include "git_state/detail/repository.hpp"
#include "util/ascii.hpp"
#include "files/file_kind.hpp"
#include "util/unicode.hpp"

namespace varnex::git_state {

namespace fs = std::filesystem;

namespace {

// Punctuation and the bytes of non-ASCII characters are no word bytes, so a word next to them
// still counts as standing alone.
bool is_word_byte(char c) { return is_ascii_alnum(c) || c == '_'; }

// In "context text", the first hit for "text" is at 3 and follows "n", so it is rejected; the
// search resumes at 4 and accepts the hit at 8, which follows a space and ends the string.
bool contains_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool clear_before = at == 0 || !is_word_byte(text[at - 1]);
    const std::size_t after = at + word.size();
    const bool clear_after = after >= text.size() || !is_word_byte(text[after]);
    if (clear_before && clear_after) return true;
  }
  return false;
}

// Keeps what is already known about the repository when no comparison was made. The reason is set
// inside a sentence that adds its own full stop, so it must come without one.
GitReading not_compared(std::string layout, HeadState head, std::string subdir, std::string_view reason) {
  GitRead read;
  read.layout = std::move(layout);
  read.head = std::move(head);
  read.subdir = std::move(subdir);
  read.dirtyBasis = fmt::format("{} Not compared: {}.", kDirtyBasis, reason);
  read.dirty = "unknown";
  read.worktreeVsIndex = WorktreeVsIndex::Unknown;
  return read;
}

// The project folder's place below the top of the working tree.
std::string subdir_of(const fs::path& folder, const fs::path& worktree) {
  // When both folders are the same, the relative path is "." and the result is empty; /w/a/b below
  // /w gives "a/b". There is no trailing slash: read_git_state adds one for its prefix.
  const fs::path relative = folder.lexically_relative(worktree);
  std::string out;
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    if (!out.empty()) out.push_back('/');
    out += utf8_lossy(part.native());
  }
  return out;
}

// Kind decides which fields count: bytes is filled for Read alone, in_its_place for Missing alone.
// The modification time is set apart from both and stays 0 when stat fails.
struct IndexFile {
  enum class Kind : std::uint8_t { Read, Missing, TooLarge } kind = Kind::Missing;
  std::string bytes;
  std::int64_t mtime_seconds = 0;
  // For Missing: what is there instead when it is not simply absent ("the
  // index file is a FIFO, not a regular file"); empty otherwise.
  std::string in_its_place;
};

// What stands at the index's place when no regular file could be read
// there: a link is followed, so one that leads to something else names both.
std::string index_in_its_place(const fs::path& path, const BoundedReadFailure& failure) {
  constexpr std::string_view kName = "the index file";
  struct stat entry {};
  const bool present = lstat_entry(path, entry);
  if (present && S_ISLNK(entry.st_mode)) {
    // The mode in the failure is that of the link's target, whereas entry describes the link
    // itself, so the target's kind has to come from the failure.
    if (failure.reason == BoundedReadFailure::NotRegular) {
      return fmt::format("{} is a symbolic link to {}, not to a regular file", kName, file_kind_text(failure.mode));
    }
    if (failure.error == ENOENT) return fmt::format("{} is a symbolic link to nothing", kName);
    // An empty text means there is nothing more exact to say; read_git_state then reports the
    // index as missing.
    return {};
  }
  if (failure.reason == BoundedReadFailure::NotRegular) return not_a_regular_file(kName, failure.mode);
  return {};
}

IndexFile read_index_file(const fs::path& path) {
  IndexFile out;
  struct stat st {};
  // Uses stat rather than lstat so that the time belongs to the same target that the read below
  // reaches through a link. It is taken before the bytes are read.
  if (::stat(path.c_str(), &st) == 0) out.mtime_seconds = st.st_mtim.tv_sec;
  BoundedRead read = read_bounded_file(path, kIndexMaxBytes, FinalLink::Follow);
  switch (read.status) {
    case BoundedReadStatus::Read:
      out.kind = IndexFile::Kind::Read;
      out.bytes = std::move(read.bytes);
      break;
    case BoundedReadStatus::TooLarge: out.kind = IndexFile::Kind::TooLarge; break;
    case BoundedReadStatus::Unavailable:
      out.kind = IndexFile::Kind::Missing;
      out.in_its_place = index_in_its_place(path, read.failure);
      break;
  }
  return out;
}

}  // namespace

// An attribute that is switched off counts too: "-text" holds "text" as a whole word, because "-"
// is a boundary. The answer errs towards finding a word.
bool contains_attribute_word(std::string_view text, std::string_view a, std::string_view b, std::string_view c) {
  return contains_word(text, a) || contains_word(text, b) || contains_word(text, c);
}

// The selected paths are relative to the project folder and the index paths to the top of the
// working tree. With prefix "app/", the selected "main.py" is looked up as "app/main.py". A path
// selected twice is counted twice.
std::uint64_t count_untracked_selected(const std::vector<std::string>& selected,
                                       const std::unordered_set<std::string_view>& tracked, std::string_view prefix) {
  std::uint64_t count = 0;
  std::string key;
  for (const std::string& path : selected) {
    key.assign(prefix);
    key.append(path);
    if (!tracked.contains(key)) ++count;
  }
  return count;
}

GitReading read_git_state(const fs::path& folder, const std::vector<std::string>& selected,
                          const std::vector<std::string>& attribute_paths) {
  const detail::Discovery found = detail::find_git_dir(folder);
  if (std::holds_alternative<std::monostate>(found)) return GitNotFound{};
  if (const auto* refused = std::get_if<detail::DiscoveryRefusal>(&found)) {
    return GitUnsupported{refused->code, refused->detail};
  }
  const auto& location = std::get<detail::GitLocation>(found);
  // In a linked worktree this is the main repository's folder, which holds what all worktrees
  // share; otherwise it is normally git_dir itself.
  const fs::path common = detail::common_git_dir(location);

  // A config that is missing or cannot be read counts as one without settings, so the defaults
  // below apply instead of a refusal.
  const std::string config = detail::read_small_text_file(common / "config").value_or(std::string());
  const auto setting = [&](std::string_view key) { return detail::git_config_value(config, key); };
  const std::optional<std::string> bare = setting("bare");
  const std::optional<std::string> refstorage = setting("refstorage");
  const std::optional<std::string> objectformat = setting("objectformat");
  const std::optional<std::string> core_worktree = setting("worktree");
  const std::optional<std::string> autocrlf = setting("autocrlf");

  if (bare == "true") return GitUnsupported{"bare", "The repository is bare."};
  struct stat reftable {};
  // Either sign is enough: the setting, or an entry named "reftable" of whatever kind. This has to
  // be settled before HEAD, since resolving a branch relies on loose and packed ref files.
  if (refstorage == "reftable" || lstat_entry(common / "reftable", reftable)) {
    return GitUnsupported{"reftable", "Refs are stored in reftable format, which this reader does not parse."};
  }
  if (core_worktree) {
    return GitUnsupported{"core_worktree", "core.worktree relocates the working tree; it is not followed."};
  }

  const auto head_refused = [](std::string text) { return GitUnsupported{"head_unreadable", std::move(text)}; };
  const std::string head_file = detail::read_small_text_file(location.git_dir / "HEAD").value_or(std::string());
  const std::string_view head_text = trim_unicode_white_space(head_file);
  HeadState head;
  bool has_commit = false;
  // Empty text stands for both an unreadable HEAD and one holding only white space, so the entry
  // itself is looked at to choose the message.
  if (head_text.empty()) {
    // Something there that is no file (a FIFO, a folder, a link) is named
    // as such rather than reported missing.
    struct stat head_entry {};
    if (lstat_entry(location.git_dir / "HEAD", head_entry) && !S_ISREG(head_entry.st_mode)) {
      return head_refused(not_a_regular_file("HEAD", head_entry.st_mode));
    }
    return head_refused("HEAD is missing");
  }
  // A bare object id means a detached HEAD, which always counts as having a commit; no check is
  // made that the object exists.
  if (detail::is_object_id(head_text)) {
    head = DetachedHead{std::string(head_text)};
    has_commit = true;
  } else if (std::optional<std::string> name = detail::parse_symbolic_ref(head_text)) {
    // Three outcomes are possible: an error refuses the whole reading, an id gives a branch with a
    // commit, and an empty optional gives a branch without commits.
    detail::RefResolution resolved = detail::resolve_ref(location.git_dir, common, *name, 0);
    if (!resolved) return head_refused(std::move(resolved.error()));
    std::string branch = *name;
    // "refs/heads/" is 11 characters long, so "refs/heads/main" becomes "main". A ref outside
    // refs/heads keeps its full name.
    if (branch.size() >= 11 && branch.starts_with("refs/heads/")) branch.erase(0, 11);
    has_commit = resolved->has_value();
    head = BranchHead{std::move(branch), std::move(*resolved)};
  } else {
    return head_refused("HEAD is unreadable");
  }

  const std::string layout(detail::layout_name(location.layout));
  std::string subdir = subdir_of(folder, location.worktree);

  // The first two files apply to the whole repository, the rest come from the project folder. A
  // file listed twice does no harm, since only the presence of words is asked for.
  std::vector<fs::path> attribute_files{location.worktree / ".gitattributes", common / "info" / "attributes"};
  for (const std::string& path : attribute_paths) {
    if (is_safe_relative_path(path)) attribute_files.push_back(join_relative_path(folder, path));
  }
  std::vector<std::string> attributes;
  for (const fs::path& file : attribute_files) {
    if (std::optional<std::string> text = detail::read_small_text_file(file)) attributes.push_back(std::move(*text));
  }
  for (const std::string& text : attributes) {
    // With a content filter, the bytes on disk may rightly differ from the stored blob, so
    // comparing them could report false changes. The word alone is enough to give up, whichever
    // files the rule covers.
    if (contains_attribute_word(text, "filter", "working-tree-encoding", "ident")) {
      return not_compared(layout, std::move(head), std::move(subdir), "content filters are configured in .gitattributes");
    }
  }
  // Only these two autocrlf values turn line ending handling on by themselves; an attribute word
  // can still turn it on below, and nothing turns it off again.
  bool line_endings = autocrlf == "true" || autocrlf == "input";
  for (const std::string& text : attributes) {
    if (contains_attribute_word(text, "text", "eol", "crlf")) line_endings = true;
  }

  // Every value other than "sha256", an absent one included, selects SHA-1. The format fixes the
  // width of the ids, and with it where each field after the id lies in an index entry.
  const detail::ObjectFormat format = objectformat == "sha256" ? detail::ObjectFormat::Sha256 : detail::ObjectFormat::Sha1;
  IndexFile index = read_index_file(location.git_dir / "index");
  // Only the entries under the project folder are kept: the comparison and
  // the untracked count look at no others. They are views of index.bytes.
  const std::string prefix = subdir.empty() ? std::string() : subdir + "/";
  detail::ScopedIndex entries;
  switch (index.kind) {
    case IndexFile::Kind::Missing:
      // With a commit, a missing index cannot be told from every file being deleted or untracked,
      // so nothing is compared. Without one, entries stays empty and each selected file counts as
      // untracked.
      if (has_commit) {
        const std::string_view reason =
            index.in_its_place.empty() ? std::string_view("the index file is missing") : std::string_view(index.in_its_place);
        return not_compared(layout, std::move(head), std::move(subdir), reason);
      }
      break;  // a branch without commits: nothing is tracked yet
    case IndexFile::Kind::TooLarge:
      return not_compared(layout, std::move(head), std::move(subdir), "the index is too large");
    case IndexFile::Kind::Read: {
      auto parsed = detail::read_git_index_under(index.bytes, format, prefix);
      if (!parsed) return not_compared(layout, std::move(head), std::move(subdir), parsed.error());
      entries = std::move(*parsed);
      break;
    }
  }

  const auto compared = detail::compare_tracked_records(
      {location.worktree, entries.entries, subdir, format, line_endings, index.mtime_seconds});
  if (!compared) return not_compared(layout, std::move(head), std::move(subdir), compared.error());

  GitRead read;
  read.layout = layout;
  read.head = std::move(head);
  read.subdir = std::move(subdir);
  read.dirtyBasis = std::string(kDirtyBasis);
  read.trackedModified = *compared;
  // The lookup set is built only when there is something to look up. Its keys are full index
  // paths, hence the prefix.
  read.untrackedIncluded =
      selected.empty() ? 0 : count_untracked_selected(selected, detail::tracked_paths(entries.entries), prefix);
  // Dirty is only ever true or unknown, never false, because staged changes are not looked at.
  // With 0 modified and 2 untracked files, dirty is true while the tree still matches the index
  // below.
  if (read.trackedModified > 0 || read.untrackedIncluded > 0) read.dirty = true;
  else read.dirty = "unknown";
  read.worktreeVsIndex = read.trackedModified > 0 ? WorktreeVsIndex::Differs : WorktreeVsIndex::Matches;
  return read;
}

GitReading collect_git_in(const fs::path& folder, const std::vector<std::string>& selected,
                          const std::vector<std::string>& attribute_paths) {
  // The filter lets callers pass every collected path; read_git_state itself would read each one
  // it is given as an attributes file.
  return read_git_state(folder, selected, keep_gitattributes_paths(attribute_paths));
}

}  // namespace varnex::git_state
