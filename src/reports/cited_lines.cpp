// Whether the local copy still holds the lines a report cites.
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "projects/detail/guards_detail.hpp"
#include "reports/reports.hpp"
#include "files/file_read.hpp"
#include "util/sha256.hpp"
#include "util/unicode.hpp"

namespace varnex::reports {

namespace {

// Used on hex digests, where "AB12" and "ab12" are the same value. Only A to Z are folded, so the
// result does not depend on the locale.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Drops a CR only when an LF follows it directly: "a\r\r\nb\r" becomes "a\r\nb\r". The test of i +
// 1 keeps a CR that is the last byte and prevents a read past the end.
std::string without_cr_before_lf(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out.push_back(bytes[i]);
  }
  return out;
}

// SHA-256 of the lines start_line to end_line, counted from 1 with both ends included, joined by
// LF and with none after the last. One CR before each LF is dropped, so a CR LF copy hashes like
// an LF one. For "a\r\nb\n" the lines are "a", "b" and "": range 1-2 hashes "a\nb", and range 1-4
// gives none. A start of 0 or an end before the start gives none as well.
std::optional<std::string> hash_of_lines(std::string_view bytes, std::uint64_t start_line, std::uint64_t end_line) {
  if (start_line < 1 || end_line < start_line) return std::nullopt;
  // The views in `lines` point into this string, so it must stay alive and unchanged until they
  // are joined.
  const std::string text = utf8_lossy(bytes);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = text.find('\n', start);
    std::string_view line = std::string_view(text).substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Pushed before the test for the last LF, so the text after it counts as a line even when
    // empty; empty bytes are one empty line.
    lines.push_back(line);
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  if (end_line > lines.size()) return std::nullopt;
  std::string joined;
  for (std::uint64_t n = start_line; n <= end_line; ++n) {
    if (n != start_line) joined.push_back('\n');
    joined.append(lines[n - 1]);
  }
  return sha256_hex(joined);
}

std::string older_sentence(std::uint64_t start_line, std::uint64_t end_line) {
  return fmt::format(
      "This finding refers to an older snapshot. Your local file differs at lines {}-{}, so the editor may open on "
      "different code. The report itself is unchanged.",
      start_line, end_line);
}

// A lookup that ended on nothing there: the cited file is missing. Other
// failures are the refusal's.
Result<std::optional<projects::ProjectEntry>> entry_or_missing(
    std::expected<projects::ProjectEntry, projects::ReadRefusal> entry) {
  if (entry) return std::optional<projects::ProjectEntry>(std::move(*entry));
  const projects::ReadRefusal& refusal = entry.error();
  if (refusal.kind == projects::RefusalKind::OutsideFolder) return fail(AppError::path_escape());
  // ENOTDIR counts as missing too: for "src/a.cpp" it is the error when "src" has become a plain
  // file.
  if (refusal.error == ENOENT || refusal.error == ENOTDIR) return std::optional<projects::ProjectEntry>();
  return fail(AppError::io(refusal.text));
}

// The cited file's bytes, reached from the copy's descriptor; none when it
// is not there.
Result<std::optional<std::string>> read_cited_file(const CitedLocation& location,
                                                   const projects::FolderStepHook& before_step) {
  if (before_step) before_step("");
  // Both lookups below start from this one descriptor.
  auto copy = projects::open_project_root(location.root);
  if (!copy) return fail(AppError::not_found(fmt::format("the project folder {}", location.folder)));
  const auto not_regular = [] { return fail(AppError::io(std::string(projects::kNotRegularFile))); };
  // The relative path is empty when the citation names only the folder itself, as "." does.
  if (location.relative.empty()) return not_regular();
  auto found = entry_or_missing(projects::find_project_entry(location.root, copy->get(), location.relative, before_step));
  if (!found) return fail(found.error());
  if (!*found) return std::optional<std::string>();
  if (S_ISLNK((*found)->status.st_mode)) {
    // Followed only where it leads inside the copy, and what it leads to
    // reached from the copy's descriptor the same way.
    const auto target = projects::canonical_path(location.root / location.relative);
    // errno is read straight after the call, since another call could overwrite it. A link whose
    // target is gone counts as a missing file, not as a failure.
    if (!target) {
      if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
      return fail(io_error_from_errno(errno));
    }
    if (!projects::path_within(*target, location.root)) return fail(AppError::path_escape());
    const std::filesystem::path inside = target->lexically_relative(location.root);
    // The link leads to the copy's own root, which is a folder.
    if (inside == ".") return not_regular();
    // This replaces `found`, so the type and size checks below judge the link's target rather than
    // the link.
    found = entry_or_missing(projects::find_project_entry(location.root, copy->get(), inside.native()));
    if (!found) return fail(found.error());
  if (!*found) return std::optional<std::string>();
    // Swapped for a link since it was resolved.
    if (S_ISLNK((*found)->status.st_mode)) return fail(AppError::path_escape());
  }
  const auto too_large = [] { return fail(AppError::execution("that file is too large to compare")); };
  const struct stat& st = (*found)->status;
  // Never opened unless a regular file: a FIFO cannot hang the main thread.
  if (!S_ISREG(st.st_mode)) return not_regular();
  // Refuses by the size seen at the look, before anything is read; the same test after the read
  // covers a file that has grown since.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxCitedFileBytes) return too_large();
  auto read = read_bounded_regular_file_at((*found)->holder.get(), (*found)->name.c_str(), kMaxCitedFileBytes,
                                                     true);
  if (!read) {
    if (read.error().reason == projects::BoundedReadFailure::NotRegular) return not_regular();
    // ELOOP is the usual answer to opening a symbolic link without following it, so an entry that
    // became a link after the look gets the same refusal as one that leads outside.
    if (read.error().error == ELOOP) return fail(AppError::path_escape());
    return fail(io_error_from_errno(read.error().error));
  }
  if (read->bytes.size() > kMaxCitedFileBytes) return too_large();
  return std::optional<std::string>(std::move(read->bytes));
}

}  // namespace

CitedLinesCheck compare_cited_lines(std::string_view bytes, std::uint64_t start_line, std::uint64_t end_line,
                                    std::string_view cited_sha256, const std::optional<std::string>& file_blob_sha) {
  CitedLinesCheck check;
  // Computed ahead of the whole-file test, so the reply carries the local hash in every state. It
  // is none when the file is shorter than the cited range; that cannot match, and the result is
  // older_snapshot unless the whole file is identical.
  check.localLinesSha256 = hash_of_lines(bytes, start_line, end_line);
  const bool lines_match = check.localLinesSha256 && equal_ignoring_ascii_case(*check.localLinesSha256, cited_sha256);
  // An empty blob hash is treated like an absent one: the whole file is not compared, and
  // fileMatchesSnapshot is not assigned.
  const bool whole_file_compared = file_blob_sha && !file_blob_sha->empty();
  if (whole_file_compared) {
    // The whole file decides first: as it is, then with CR LF folded to LF.
    if (equal_ignoring_ascii_case(git_blob_sha1_hex(bytes), *file_blob_sha) ||
        equal_ignoring_ascii_case(git_blob_sha1_hex(without_cr_before_lf(bytes)), *file_blob_sha)) {
      check.state = CitedLinesState::same_snapshot;
      check.detail = "Your local file is identical to the snapshot this report was built on.";
      check.fileMatchesSnapshot = true;
      return check;
    }
    check.fileMatchesSnapshot = false;
  }
  if (lines_match) {
    check.state = CitedLinesState::lines_match;
    check.detail = whole_file_compared
                       ? "The cited lines match the snapshot. Other parts of the file have changed since it was analyzed."
                       : "The cited lines match the snapshot this report was built on.";
  } else {
    check.state = CitedLinesState::older_snapshot;
    check.detail = older_sentence(start_line, end_line);
  }
  return check;
}

// Having no local folder and having no such file are ordinary answers, each with its own state and
// sentence and no hash. Only a failure to locate or read the file is returned as an error. That is
// why the location and the bytes are each unwrapped twice: first the Result, then the optional.
Result<CitedLinesCheck> report_check_local(const AppState& state, std::string_view project_id, std::string_view path,
                                           std::uint64_t start_line, std::uint64_t end_line,
                                           std::string_view cited_sha256,
                                           const std::optional<std::string>& file_blob_sha,
                                           const projects::FolderStepHook& before_step) {
  auto location = locate_cited_file(state, project_id, path);
  if (!location) return fail(location.error());
  if (!*location) {
    return CitedLinesCheck{CitedLinesState::no_folder,
                           "Choose your copy of this project on this computer to compare and open cited files.",
                           std::nullopt, std::nullopt};
  }
  auto bytes = read_cited_file(**location, before_step);
  if (!bytes) return fail(bytes.error());
  if (!*bytes) {
    return CitedLinesCheck{
        CitedLinesState::missing_file,
        fmt::format("{} is not in your copy of the project. It may have been moved or deleted since the snapshot.", path),
        std::nullopt, std::nullopt};
  }
  return compare_cited_lines(**bytes, start_line, end_line, cited_sha256, file_blob_sha);
}

}  // namespace varnex::reports
