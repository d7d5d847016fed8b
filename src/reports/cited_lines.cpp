// Whether the local copy still holds the lines a report cites.
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "projects/detail/guards_detail.hpp"
#include "reports/reports.hpp"
#include "util/sha256.hpp"
#include "util/unicode.hpp"

namespace varnex::reports {

namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string without_cr_before_lf(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out.push_back(bytes[i]);
  }
  return out;
}

std::optional<std::string> hash_of_lines(std::string_view bytes, std::uint64_t start_line, std::uint64_t end_line) {
  if (start_line < 1 || end_line < start_line) return std::nullopt;
  const std::string text = utf8_lossy(bytes);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = text.find('\n', start);
    std::string_view line = std::string_view(text).substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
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

}  // namespace

CitedLinesCheck compare_cited_lines(std::string_view bytes, std::uint64_t start_line, std::uint64_t end_line,
                                    std::string_view cited_sha256, const std::optional<std::string>& file_blob_sha) {
  CitedLinesCheck check;
  check.localLinesSha256 = hash_of_lines(bytes, start_line, end_line);
  const bool lines_match = check.localLinesSha256 && equal_ignoring_ascii_case(*check.localLinesSha256, cited_sha256);
  if (file_blob_sha && !file_blob_sha->empty()) {
    // The whole file decides first: as it is, then with CR LF folded to LF.
    if (equal_ignoring_ascii_case(git_blob_sha1_hex(bytes), *file_blob_sha) ||
        equal_ignoring_ascii_case(git_blob_sha1_hex(without_cr_before_lf(bytes)), *file_blob_sha)) {
      check.state = CitedLinesState::same_snapshot;
      check.detail = "Your local file is identical to the snapshot this report was built on.";
      check.fileMatchesSnapshot = true;
      return check;
    }
    check.fileMatchesSnapshot = false;
    if (lines_match) {
      check.state = CitedLinesState::lines_match;
      check.detail = "The cited lines match the snapshot. Other parts of the file have changed since it was analyzed.";
    } else {
      check.state = CitedLinesState::older_snapshot;
      check.detail = older_sentence(start_line, end_line);
    }
    return check;
  }
  if (lines_match) {
    check.state = CitedLinesState::lines_match;
    check.detail = "The cited lines match the snapshot this report was built on.";
  } else {
    check.state = CitedLinesState::older_snapshot;
    check.detail = older_sentence(start_line, end_line);
  }
  return check;
}

Result<CitedLinesCheck> report_check_local(const AppState& state, std::string_view project_id, std::string_view path,
                                           std::uint64_t start_line, std::uint64_t end_line,
                                           std::string_view cited_sha256,
                                           const std::optional<std::string>& file_blob_sha) {
  auto file = resolve_report_file(state, project_id, path);
  if (!file) return fail(file.error());
  if (!*file) {
    return CitedLinesCheck{CitedLinesState::no_folder,
                           "Choose your copy of this project on this computer to compare and open cited files.",
                           std::nullopt, std::nullopt};
  }
  if (!(*file)->exists) {
    return CitedLinesCheck{
        CitedLinesState::missing_file,
        fmt::format("{} is not in your copy of the project. It may have been moved or deleted since the snapshot.", path),
        std::nullopt, std::nullopt};
  }
  const auto too_large = [] { return fail(AppError::execution("that file is too large to compare")); };
  struct stat st {};
  if (::stat((*file)->path.c_str(), &st) != 0) return fail(io_error_from_errno(errno));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxCitedFileBytes) return too_large();
  // Bounded and non-blocking: a FIFO in the copy cannot hang the main thread.
  auto read = projects::read_bounded_regular_file((*file)->path, kMaxCitedFileBytes, false);
  if (!read) {
    if (read.error().reason == projects::BoundedReadFailure::NotRegular) return fail(AppError::io("not a regular file"));
    return fail(io_error_from_errno(read.error().error));
  }
  if (read->device != (*file)->device || read->inode != (*file)->inode) return fail(AppError::path_escape());
  if (read->bytes.size() > kMaxCitedFileBytes) return too_large();
  return compare_cited_lines(read->bytes, start_line, end_line, cited_sha256, file_blob_sha);
}

}  // namespace varnex::reports
