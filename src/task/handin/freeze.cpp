/*
 * Freezes a project folder into a submission folder that holds the archive and the intent record
 * describing it. freeze_authored_submission and seal_editor_submission first return an existing
 * record that was not rejected; otherwise they scan and pack the project and pass the bytes to
 * freeze_submission. Sealing first compares the reviewed list, the packed archive and the files on
 * disk, and stops if they differ. freeze_submission stores the archive, reads it back, and writes
 * the record last, from the bytes it read.
 */
#include "task/handin/freeze.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "task/folders/task_project.hpp"
#include "files/atomic_file.hpp"
#include "files/file_kind.hpp"
#include "files/file_read.hpp"
#include "util/sha256.hpp"
#include "util/time.hpp"
#include "files/tree_write.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

namespace varnex::task::handin {
namespace {

// Carries the open project folder along with the scan and the archive, so that sealing can hash
// the files again below the same descriptor. Whoever holds this struct owns that descriptor.
struct Packed {
  UniqueFd project;
  ProjectFolderScan scan;
  std::string archive;
};

// The record to reuse: one that exists and was not rejected.
Result<std::optional<FrozenSubmission>> reusable_record(const std::filesystem::path& folder) {
  // A failed read is passed on, not taken as "no record": that would let a new freeze replace a
  // submission already recorded.
  auto record = read_frozen_submission(folder);
  if (!record) return fail(record.error());
  if (*record && (*record)->state != FreezeState::rejected) return std::move(*record);
  return std::optional<FrozenSubmission>();
}

// The project folder is opened once: the scan, the pack and the seal's
// re-read all work below that one descriptor.
Result<Packed> scan_and_pack(const task::folders::EngDirs& dirs, std::string_view attempt_id, const records::EngLocalState& local,
                             const Clock& clock) {
  auto path = task::folders::recorded_project_dir(dirs, attempt_id, local);
  if (!path) return fail(path.error());
  auto project =
      open_project_folder(*path, kMissingProjectFolder);
  if (!project) return fail(project.error());
  auto scan = scan_project_folder_at(project->get(), local.starterRoot, starter_map(local));
  if (!scan) return fail(scan.error());
  auto archive = pack_project_archive_at(project->get(), *scan, clock);
  if (!archive) return fail(archive.error());
  return Packed{std::move(*project), std::move(*scan), std::move(*archive)};
}

// Path to (bytes, sha256); of a path listed twice, the later entry counts.
using FileFacts = std::map<std::string_view, std::pair<std::uint64_t, std::string_view>>;

// The map's keys and digests are views into `list`, so the list must outlive the map and stay
// unchanged while it is used.
FileFacts facts_by_path(const std::vector<FrozenFile>& list) {
  FileFacts facts;
  for (const auto& file : list) facts.insert_or_assign(file.path, std::pair{file.bytes, std::string_view(file.sha256)});
  return facts;
}

// Exactly one holds the path, or both with another size or digest text.
bool disagree(const FileFacts& a, const FileFacts& b, std::string_view path) {
  const auto in_a = a.find(path);
  const auto in_b = b.find(path);
  // A path missing from both sides counts as agreement. find_changed_files meets this for a path
  // found just in the reviewed list: archive and disk agree on lacking it, and the comparison of
  // review and archive reports it.
  if (in_a == a.end() || in_b == b.end()) return (in_a == a.end()) != (in_b == b.end());
  return in_a->second != in_b->second;
}

}  // namespace

// Lengths count Unicode scalar values, not bytes, so "é" as one code point counts 1 though it
// takes two bytes in UTF-8. A value exactly at a limit passes. The freeze functions below do not
// apply these limits themselves.
Result<void> check_handoff_limits(const HandoffAnswers& handoff, std::string_view ai_use) {
  const auto too_long = [] { return fail(AppError::execution("the handoff answers are longer than the task allows")); };
  if (handoff.size() > kMaxAnswers) return too_long();
  for (const auto& [key, text] : handoff) {
    if (count_scalar_values(text) > kMaxAnswerChars) return too_long();
  }
  if (count_scalar_values(ai_use) > kMaxAiUseChars) return too_long();
  return {};
}

// A UUID's text has 36 characters, 4 of them dashes; the 32 left plus the 4 of the prefix make an
// id of 36 characters.
std::string new_client_submission_id() {
  std::string id = "dsk_";
  for (char c : random_uuid_v4()) {
    if (c != '-') id.push_back(c);
  }
  return id;
}

// A repeated call returns the stored record with its first clientSubmissionId, and the answers
// passed this time are not used. A rejected record does not stop a new freeze, which gets a new
// id.
Result<FrozenSubmission> freeze_authored_submission(const task::folders::EngDirs& dirs, const std::filesystem::path& folder,
                                                    std::string_view attempt_id, std::string_view root,
                                                    const HandoffAnswers& handoff, std::string_view ai_use,
                                                    const records::EngLocalState& local, const Clock& clock,
                                                    const WrittenFileHook* written_step) {
  auto reuse = reusable_record(folder);
  if (!reuse) return fail(reuse.error());
  if (*reuse) return std::move(**reuse);
  auto packed = scan_and_pack(dirs, attempt_id, local, clock);
  if (!packed) return fail(packed.error());
  return freeze_submission(folder, attempt_id, root, packed->archive, handoff, ai_use, clock, written_step);
}

// `changed` is assigned only at the comparison. On a reused record or an earlier error it keeps
// what the caller passed in, so it tells nothing about this call then.
Result<FrozenSubmission> seal_editor_submission(const task::folders::EngDirs& dirs, const std::filesystem::path& folder,
                                                std::string_view attempt_id, std::string_view root,
                                                const HandoffAnswers& handoff, std::string_view ai_use,
                                                const records::EngLocalState& local, const Clock& clock,
                                                const std::vector<FrozenFile>& reviewed,
                                                std::vector<std::string>& changed) {
  auto reuse = reusable_record(folder);
  if (!reuse) return fail(reuse.error());
  if (*reuse) return std::move(**reuse);
  auto packed = scan_and_pack(dirs, attempt_id, local, clock);
  if (!packed) return fail(packed.error());
  // Listing the entries from the packed bytes makes the comparison cover what the archive really
  // holds, and applies the text and path checks before anything is stored.
  auto read_back = read_frozen_archive(packed->archive, local.starterRoot);
  if (!read_back) return fail(read_back.error());
  const auto archived = list_archive_files(*read_back);

  std::vector<std::string> paths;
  paths.reserve(packed->scan.included.size());
  for (const auto& file : packed->scan.included) paths.push_back(file.path);
  auto on_disk = hash_project_files_at(packed->project.get(), paths);
  if (!on_disk) return fail(on_disk.error());

  // A difference between review and archive means an edit before packing read the file; one
  // between archive and disk means an edit after that. In both cases the new archive has not been
  // stored yet.
  changed = find_changed_files(reviewed, archived, *on_disk);
  if (!changed.empty()) return fail(AppError::execution("files changed while the submission was being sealed"));
  return freeze_submission(folder, attempt_id, root, packed->archive, handoff, ai_use, clock);
}

Result<FrozenSubmission> freeze_submission(const std::filesystem::path& folder, std::string_view attempt_id,
                                           std::string_view root, std::string_view archive,
                                           const HandoffAnswers& handoff, std::string_view ai_use, const Clock& clock,
                                           const WrittenFileHook* written_step) {
  // The submission folder is held open: the old intent's removal, the
  // archive's write, its read back and the new intent's write all happen in
  // the folder made here, never through a link put in its place.
  auto held = make_submission_folder(folder);
  if (!held) return fail(held.error());
  remove_stale_temporaries_in(held->get());
  // The old intent is removed before the archive is replaced, so that a stop between the two
  // writes does not leave a record describing other bytes. On a first freeze there is none to
  // remove.
  const std::string intent_name(kIntentFile);
  const std::string archive_name(kArchiveFile);
  (void)::unlinkat(held->get(), intent_name.c_str(), 0);

  if (auto written = write_file_atomic_in(held->get(), archive_name.c_str(), archive, {.written_step = written_step});
      !written) {
    return fail(written.error());
  }
  // What was just written and nothing more: a larger file is not that archive.
  auto read = read_bounded_regular_file_at(held->get(), archive_name.c_str(), archive.size(), true);
  if (!read) {
    const BoundedReadFailure& why = read.error();
    if (why.reason == BoundedReadFailure::NotRegular) {
      return fail(AppError::io(not_regular_file_text(archive_name, why.mode)));
    }
    return fail(io_error_from_errno(why.error));
  }
  if (read->bytes.size() > archive.size()) {
    return fail(AppError::io(fmt::format("{} is larger than {} bytes", archive_name, archive.size())));
  }
  // From here on the digest, size and file list come from the bytes read back, not from `archive`,
  // so the record describes the stored file.
  const std::string& stored = read->bytes;
  // `root` must be the folder name the entries were packed under; with another name the first file
  // fails as outside the project folder.
  auto files = read_frozen_archive(stored, root);
  if (!files) return fail(files.error());

  FrozenSubmission record{
      .clientSubmissionId = new_client_submission_id(),
      .attemptId = std::string(attempt_id),
      .frozenAt = rfc3339(clock),
      .archiveSha256 = sha256_hex(stored),
      .archiveBytes = stored.size(),
      .root = std::string(root),
      .files = list_archive_files(*files),
      .handoff = handoff,
      .aiUse = std::string(ai_use),
      .state = FreezeState::frozen,
  };
  // Written last, after the archive has been stored and checked. If this write fails, the archive
  // stays behind and the caller gets the error, not a record.
  if (auto written = write_frozen_submission_in(held->get(), record); !written) return fail(written.error());
  return record;
}

Result<std::vector<FrozenFile>> hash_project_files(const std::filesystem::path& folder,
                                                   const std::vector<std::string>& paths) {
  auto project = open_project_folder(folder, kMissingProjectFolder);
  if (!project) return fail(project.error());
  return hash_project_files_at(project->get(), paths);
}

Result<std::vector<FrozenFile>> hash_project_files_at(int project_fd, const std::vector<std::string>& paths,
                                                      const ProjectStepHook& before_step) {
  std::vector<FrozenFile> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    if (before_step) before_step(path);
    // The limit is far above the packing limit, so a file that has since outgrown kMaxFileBytes is
    // still hashed and shows up as changed. Half the maximum leaves room to add to the limit
    // without wrapping.
    auto bytes = read_project_file(project_fd, path, std::numeric_limits<std::size_t>::max() / 2);
    if (!bytes) return fail(bytes.error());
    out.push_back({path, bytes->size(), sha256_hex(*bytes)});
  }
  std::stable_sort(out.begin(), out.end(), [](const FrozenFile& a, const FrozenFile& b) { return a.path < b.path; });
  return out;
}

// Two comparisons are enough: if review matches archive and archive matches disk, review matches
// disk too. With a.txt at 10 bytes in the review and 12 in the other two, the first comparison
// reports it; at 10, 10 and 12, the second does.
std::vector<std::string> find_changed_files(const std::vector<FrozenFile>& reviewed,
                                            const std::vector<FrozenFile>& archive,
                                            const std::vector<FrozenFile>& disk) {
  const FileFacts by_review = facts_by_path(reviewed);
  const FileFacts by_archive = facts_by_path(archive);
  const FileFacts by_disk = facts_by_path(disk);
  // The set visits a path once even when the three lists share it, and gives the result in path
  // order without duplicates.
  std::set<std::string_view> paths;
  for (const auto* facts : {&by_review, &by_archive, &by_disk}) {
    for (const auto& [path, file] : *facts) paths.insert(path);
  }
  std::vector<std::string> changed;
  for (const auto path : paths) {
    // emplace_back copies the path into a string of its own, so the result does not depend on the
    // lists the views point into.
    if (disagree(by_review, by_archive, path) || disagree(by_archive, by_disk, path)) changed.emplace_back(path);
  }
  return changed;
}

}  // namespace varnex::task::handin
