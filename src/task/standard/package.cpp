// The package upload: the project folder packed in memory, an upload slot
// from the platform, the archive sent straight to the platform's file
// storage under the slot's signed address, and the platform's check of
// what arrived, recorded as the task's last package.
#include <fmt/format.h>

#include "auth/auth.hpp"
#include "config/desktop_config.hpp"
#include "task/standard/attempt_id.hpp"
#include "task/standard/standard.hpp"
#include "task/standard/eng_frame.hpp"
#include "task/handin/archive.hpp"
#include "task/handin/scan.hpp"
#include "platform/platform_client.hpp"
#include "util/ascii.hpp"
#include "util/sha256.hpp"
#include "util/time.hpp"

namespace varnex::task::standard {
namespace {

using std::chrono::seconds;

constexpr std::string_view kProgressEvent = "eng-upload-progress";
constexpr seconds kSlotTimeout{30};
constexpr seconds kCheckTimeout{60};
constexpr seconds kStorageTimeout{180};
// The storage's answer is a short JSON note; nothing more is kept of it.
constexpr std::uint64_t kStorageReplyBytes = 65'536;

void emit_upload_progress(AppHandle& app, std::string_view attempt_id, std::string_view phase) {
  const records::UploadProgress payload{std::string(attempt_id), std::string(phase)};
  app.events().emit_json_text(kProgressEvent, json::to_json_text(payload));
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

struct StorageOutcome {
  bool stored = false;
  std::string why_not;  // for the message when the check does not accept either
};

// The PUT on a client of its own: no platform session, no cookie, no
// Authorization, only the storage's public key.
StorageOutcome send_to_storage(const EngState& state, const std::string& address, std::string_view anon_key,
                               std::string archive) {
  const platform::HttpClient storage(
      {.user_agent = std::string(platform::kUserAgent), .timeout = std::chrono::milliseconds(kStorageTimeout)});
  platform::HttpRequest put{.method = "PUT", .url = address};
  put.header("apikey", std::string(anon_key)).header("x-upsert", "false");
  put.bytes_body(std::move(archive), "application/zip");
  put.max_body_bytes = kStorageReplyBytes;
  if (state.observe_request) state.observe_request(put);
  const auto answer = storage.send(put);
  if (!answer) return {false, without_address(answer.error().description, address)};
  if (answer->is_success()) return {true, {}};
  return {false, fmt::format("storage answered HTTP {}", answer->status)};
}

// Under the task's lock the record is read again and only its last package
// replaced, so a change written meanwhile (a receipt) stays.
Result<void> record_package(EngState& state, const records::EngLocalState& read_before,
                            records::LocalPackage package) {
  std::lock_guard hold(state.record_locks.for_task(read_before.attemptId));
  auto current = read_eng_local_state(state, read_before.attemptId);
  if (!current) return fail(current.error());
  records::EngLocalState record = *current ? std::move(**current) : read_before;
  record.lastPackage = std::move(package);
  return write_eng_local_state(state, record);
}

}  // namespace

Result<records::UploadResult> eng_upload_package(EngState& state, AppHandle& app, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto task = task::folders::require_task_project(state.dirs, *id);
  if (!task) return fail(task.error());
  const records::EngLocalState& record = task->local;

  emit_upload_progress(app, *id, "packaging");
  auto project = task::handin::open_project_folder(task->folder, task::handin::kMissingProjectFolder);
  if (!project) return fail(project.error());
  auto scan = task::handin::scan_project_folder_at(project->get(), record.starterRoot, task::handin::starter_map(record));
  if (!scan) return fail(scan.error());
  auto archive = task::handin::pack_project_archive_at(project->get(), *scan, state.clock);
  if (!archive) return fail(archive.error());
  const std::string local_sha = sha256_hex(*archive);
  const std::uint64_t local_bytes = archive->size();
  const std::uint64_t file_count = scan->included.size();

  emit_upload_progress(app, *id, "uploading");
  const records::UploadSlotBody slot_body{local_bytes, fmt::format("{}.zip", record.starterRoot)};
  auto slot = eng_post_json<records::InitiateUpload>(state, slot_body, attempt_path(*id, "/uploads"), "start upload",
                                                     kSlotTimeout);
  if (!slot) return fail(slot.error());
  auto upload_id = validate_attempt_id(slot->uploadId);
  if (!upload_id) return fail(upload_id.error());
  auto config = config::load_desktop_config(state.auth.config());
  if (!config) return fail(config.error());
  const auto address = storage_put_address(slot->signedUrl, config->supabase_url);
  if (!address) {
    return fail(AppError::integrity(
        "the upload address from the platform is not this deployment's file storage; nothing was sent"));
  }
  const StorageOutcome stored = send_to_storage(state, *address, config->supabase_anon_key, std::move(*archive));

  // The platform checks in every case: the object may have arrived even
  // when the storage's answer did not.
  emit_upload_progress(app, *id, "validating");
  auto checked = eng_post_json<records::FinalizeEnvelope>(
      state, records::EmptyBody{}, attempt_path(*id, fmt::format("/uploads/{}/finalize", *upload_id)), "check upload",
      kCheckTimeout);
  if (!checked) return fail(checked.error());
  records::EngUpload& upload = checked->upload;
  const bool accepted = upload.status == "accepted";
  if (!stored.stored && !accepted) {
    return fail(AppError::platform(
        fmt::format("the upload did not complete ({}). Nothing was submitted; try again", stored.why_not)));
  }
  const bool matches_local = accepted && upload.sha256 && equal_ignoring_ascii_case(*upload.sha256, local_sha);

  records::LocalPackage package{
      .sha256 = local_sha,
      .bytes = local_bytes,
      .fileCount = file_count,
      .createdAt = rfc3339(state.clock),
      .uploadId = upload.id,
      .uploadStatus = upload.status,
      .serverSha256 = upload.sha256,
  };
  if (auto written = record_package(state, record, std::move(package)); !written) return fail(written.error());
  return records::UploadResult{
      .upload = std::move(upload),
      .localSha256 = local_sha,
      .localBytes = local_bytes,
      .fileCount = file_count,
      .matchesLocal = matches_local,
  };
}

Result<records::ProjectFolderScan> eng_package_preview(const EngState& state, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto task = task::folders::require_task_project(state.dirs, *id);
  if (!task) return fail(task.error());
  return task::handin::scan_project_folder(task->folder, task->local.starterRoot, task::handin::starter_map(task->local));
}

}  // namespace varnex::task::standard
