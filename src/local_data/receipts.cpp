// The frozen submissions' local records, read for the page.
#include <fcntl.h>

#include <cerrno>

#include "task/standard/attempt_id.hpp"
#include "task/standard/standard.hpp"
#include "task/folders/task_project.hpp"
#include "task/handin/frozen_record.hpp"
#include "local_data/local_data.hpp"
#include "files/folder_listing.hpp"

namespace varnex::local_data {
namespace {

constexpr std::string_view kSubmissionEnding = ".submission";

// Reads one text field of the stored receipt. No receipt, a receipt that is not an object, an
// absent key and a value that is not a string all give none, so an odd receipt leaves a field
// empty and does not drop the whole entry.
std::optional<std::string> receipt_text(const records::FrozenSubmission& record, std::string_view key) {
  if (!record.receipt || !record.receipt->is_object()) return std::nullopt;
  auto value = record.receipt->find(key);
  if (value == record.receipt->end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

Result<std::optional<records::FrozenSubmission>> eng_authored_frozen(const AppState& state,
                                                                     std::string_view attempt_id) {
  // The id is checked before a folder is derived from it.
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto folder = task::handin::submission_folder(state.eng_dirs, *id);
  if (!folder) return fail(folder.error());
  return task::handin::read_frozen_submission(*folder);
}

Result<std::vector<records::LocalReceiptEntry>> eng_authored_local_receipts(const task::folders::EngDirs& dirs) {
  auto state_dir = dirs.state_dir();
  if (!state_dir) return fail(state_dir.error());
  const UniqueFd dir(::open(state_dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    // No state folder means there is nothing to list, which is an empty answer and not an error.
    // Other open failures are reported.
    if (errno == ENOENT) return std::vector<records::LocalReceiptEntry>();
    return fail(io_error_from_errno(errno));
  }
  auto listed = list_folder_entries(dir.get());
  if (!listed) return fail(io_error_from_errno(listed.error()));
  std::vector<records::LocalReceiptEntry> entries;
  for (const FolderEntry& entry : *listed) {
    const std::string_view name(entry.name);
    if (name.size() <= 10 || !name.ends_with(kSubmissionEnding)) continue;
    // The id is what stands before the ending: "abc.submission" has 14 characters and the ending
    // 11, so the first 3, "abc", are checked.
    auto id = validate_attempt_id(name.substr(0, name.size() - kSubmissionEnding.size()));
    if (!id) continue;
    auto local = task::folders::read_task_record(dirs, *id);
    // The first test catches a failed read, the second a read that found no record; either one
    // skips the folder.
    if (!local || !*local) continue;
    auto record = task::handin::read_frozen_submission(*state_dir / name);
    if (!record || !*record) continue;
    // Refers into the record read in this pass, so what the entry keeps is copied out before the
    // pass ends.
    const records::FrozenSubmission& frozen = **record;
    entries.push_back({
        .attemptId = *id,
        .clientSubmissionId = frozen.clientSubmissionId,
        .submissionId = receipt_text(frozen, "submissionId"),
        .archiveSha256 = frozen.archiveSha256,
        .submittedAt = receipt_text(frozen, "submittedAt"),
        .state = frozen.state,
        .receiptMatches = frozen.receiptMatches,
    });
  }
  return entries;
}

}  // namespace varnex::local_data
