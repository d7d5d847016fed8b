// The project files as text: the check of a platform's file list, the
// collection of the project folder's files, their fingerprint, and the status
// reply built from the outbox.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "task/authored/authored.hpp"
#include "task/folders/task_project.hpp"
#include "task/handin/scan.hpp"
#include "files/file_names.hpp"
#include "files/relative_path.hpp"
#include "util/sha256.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"

namespace varnex::task::authored {
namespace {

// Both limits are inclusive: a list of 500 files passes, one of 501 fails before any element is
// looked at.
constexpr std::size_t kMaxStarterFiles = 500;
constexpr std::size_t kMaxStarterFileBytes = 1'048'576;

// One line per file, sorted, hashed: the rule of both fingerprints.
std::string fingerprint_of_lines(std::vector<std::string> lines) {
  // Sorting the lines makes the digest independent of the order in which the files were listed, so
  // a folder scan and a platform list of the same files agree.
  std::sort(lines.begin(), lines.end());
  Sha256 digest;
  for (const auto& line : lines) digest.update(line);
  return digest.finish_hex();
}

std::string key_value_line(std::string_view path, std::string_view sha256) {
  return fmt::format("{}:{}\n", path, sha256);
}

}  // namespace

// Stops at the first bad element and returns no partial list. An empty list is an error too, which
// is why the preparation tests the working copy for emptiness before passing it here. Accepted
// files keep the order and spelling they came with.
Result<std::vector<AuthoredFile>> validate_starter_files(const nlohmann::json& elements) {
  if (!elements.is_array() || elements.empty() || elements.size() > kMaxStarterFiles) {
    return fail(AppError::integrity("the starter has an unexpected number of files"));
  }
  std::vector<AuthoredFile> files;
  std::set<std::string> folded;
  for (const auto& element : elements) {
    // For an element that is not an object both iterators are just placeholders; the is_object
    // test comes first in the condition below, so they are never dereferenced.
    const auto path = element.is_object() ? element.find("path") : element.end();
    const auto content = element.is_object() ? element.find("content") : element.end();
    if (!element.is_object() || path == element.end() || content == element.end() || !path->is_string() ||
        !content->is_string()) {
      return fail(AppError::integrity("a starter file is malformed"));
    }
    const auto& path_text = path->get_ref<const std::string&>();
    const auto& content_text = content->get_ref<const std::string&>();
    if (!split_safe_relative_path(path_text)) return fail(standard::starter_path_error(path_text));
    // Compares lowered names but stores the original: README.md and readme.md collide here,
    // because on a file system that ignores case one would replace the other.
    if (!folded.insert(ascii_lowered(path_text)).second) {
      return fail(AppError::integrity("the starter contains a duplicate file name"));
    }
    if (content_text.size() > kMaxStarterFileBytes) {
      return fail(AppError::integrity("a starter file is larger than expected"));
    }
    files.push_back(AuthoredFile{.path = path_text, .content = content_text});
  }
  return files;
}

// The lenient reader: a malformed element is skipped and a value that is not an array gives an
// empty list. Paths, duplicates and sizes are not checked, so a list meant for the disk goes
// through validate_starter_files instead.
std::vector<AuthoredFile> website_files(const nlohmann::json& elements) {
  std::vector<AuthoredFile> files;
  if (!elements.is_array()) return files;
  for (const auto& element : elements) {
    if (!element.is_object()) continue;
    const auto path = element.find("path");
    const auto content = element.find("content");
    if (path == element.end() || content == element.end() || !path->is_string() || !content->is_string()) continue;
    files.push_back(AuthoredFile{.path = path->get<std::string>(), .content = content->get<std::string>()});
  }
  return files;
}

// Three outcomes: an error when the task's record cannot be had, false when the record is there
// but its folder is not, true when both are.
Result<bool> locate_authored_project(const AuthoredState& state, std::string_view attempt_id) {
  auto task = task::folders::require_task_project(state.eng.dirs, attempt_id);
  if (!task) return fail(task.error());
  return task::folders::folder_is_there(task->folder);
}

AppError not_text_file_message(std::string_view path) {
  return AppError::execution(fmt::format(
      "{} is not a text file. Work samples accept text files only; remove it or move it out of the project folder.",
      path));
}

// All or nothing: the first file that cannot be taken ends the collection with its error. The scan
// and the reads go through the same opened project folder.
Result<std::vector<AuthoredFile>> collect_authored_files(const AuthoredState& state, std::string_view attempt_id) {
  auto task = task::folders::require_task_project(state.eng.dirs, attempt_id);
  if (!task) return fail(task.error());
  auto project = task::handin::open_project_folder(task->folder, task::handin::kMissingProjectFolder);
  if (!project) return fail(project.error());
  auto scan =
      task::handin::scan_project_folder_at(project->get(), task->local.starterRoot, task::handin::starter_map(task->local));
  if (!scan) return fail(scan.error());
  // Every problem of the scan goes into one message, separated by spaces, so the candidate can
  // mend them in one round.
  if (!scan->problems.empty()) {
    std::string joined;
    for (const auto& problem : scan->problems) {
      if (!joined.empty()) joined.push_back(' ');
      joined += problem;
    }
    return fail(AppError::execution(std::move(joined)));
  }
  std::vector<AuthoredFile> files;
  files.reserve(scan->included.size());
  for (const auto& entry : scan->included) {
    auto bytes = task::handin::read_project_file(project->get(), entry.path, task::handin::kMaxFileBytes);
    if (!bytes) return fail(bytes.error());
    // Grown past the scan's limit since it looked: the read stopped short.
    if (bytes->size() > task::handin::kMaxFileBytes) {
      return fail(AppError::execution(
          fmt::format("{} is larger than 1 MB. Remove large data or generated files.", entry.path)));
    }
    // Comes after the size check because a read cut off inside a multi-byte character would fail
    // here and be reported as not text, when the real trouble is its size.
    if (!is_valid_utf8(*bytes)) return fail(not_text_file_message(entry.path));
    files.push_back(AuthoredFile{.path = entry.path, .content = std::move(*bytes)});
  }
  return files;
}

// Covers path and content, so a rename changes the result as much as an edit does.
std::string files_fingerprint(const std::vector<AuthoredFile>& files) {
  std::vector<std::string> lines;
  lines.reserve(files.size());
  for (const auto& file : files) lines.push_back(key_value_line(file.path, sha256_hex(file.content)));
  return fingerprint_of_lines(std::move(lines));
}

// Trusts the recorded hashes and reads no content. It equals files_fingerprint for the same files
// as long as the records were made with sha256_hex, as the preparation does.
std::string starter_fingerprint(const std::vector<records::StarterFile>& files) {
  std::vector<std::string> lines;
  lines.reserve(files.size());
  for (const auto& file : files) lines.push_back(key_value_line(file.path, file.sha256));
  return fingerprint_of_lines(std::move(lines));
}

// Keeps the caller's order, so the preparation sorts by path first. That is not the order of
// fingerprint_of_lines: path a comes before a.b, but the line "a:" sorts after "a.b:" because a
// dot is lower than a colon. The hash of this text can therefore differ from starter_fingerprint.
std::string join_key_value_lines(const std::vector<records::StarterFile>& files) {
  std::string joined;
  for (const auto& file : files) joined += key_value_line(file.path, file.sha256);
  return joined;
}

// The server revision is filled from the outbox's conflict whatever status is passed, and stays
// empty without one.
AuthoredFilesView files_status_result(const Clock& clock, AuthoredFilesStatus status, const AuthoredOutbox& outbox,
                                      std::optional<std::string> detail) {
  return AuthoredFilesView{
      .state = status,
      .accepted = outbox.accepted,
      .serverRevision =
          outbox.conflict ? std::optional<std::uint64_t>(outbox.conflict->serverRevision) : std::nullopt,
      .detail = std::move(detail),
      .backupDir = std::nullopt,
      .checkedAt = rfc3339(clock),
  };
}

}  // namespace varnex::task::authored
