/*
 * Sends a frozen submission to the platform and keeps its record on disk in step with what
 * happened. hand_in claims the task, runs the caller's freeze step, then send_frozen_submission
 * reads the record back, checks the archive against it and posts the body. The reply ends as
 * accepted, rejected or interrupted: the first two are final for the record, while an interrupted
 * one can be sent again with the same archive and id. The record is written before the request and
 * again after it.
 */
#include "task/handin/send.hpp"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "auth/authorized.hpp"
#include "task/handin/archive.hpp"
#include "platform/platform_client.hpp"
#include "platform/refusal_error.hpp"
#include "records/json/json.hpp"
#include "files/file_kind.hpp"
#include "files/file_read.hpp"
#include "util/sha256.hpp"
#include "util/time.hpp"

namespace varnex::task::handin {
namespace {

SubmitOutcome interrupted(std::string message) {
  return {.kind = SubmitOutcome::Kind::Interrupted, .receipt = {}, .message = std::move(message)};
}

// Decides whether a refusal leaves the submission open for another try. A 429 or 503 does; a 422
// falls through and becomes a final rejection.
bool passing_refusal(long status) {
  return status == 408 || status == 425 || status == 429 || (status >= 500 && status <= 599);
}

}  // namespace

// Goes from cheap to costly checks: size, digest, then the unpacked files against the manifest.
// Nothing is put into the body until all have passed.
Result<SubmitBody> load_frozen_archive(const std::filesystem::path& folder, const FrozenSubmission& record) {
  // One byte past the recorded size shows a grown file without reading it all.
  const std::size_t cap = record.archiveBytes < kMaxArchiveBytes ? record.archiveBytes : kMaxArchiveBytes;
  // Any failure to get at the archive ends as this one Integrity error, with the actual reason in
  // the brackets.
  const auto missing = [](std::string_view why) {
    return fail(AppError::integrity(
        fmt::format("the frozen submission archive is missing from this computer ({})", why)));
  };
  auto opened = open_submission_folder(folder);
  if (!opened) return missing(opened.error().text());
  // An absent folder is turned into ENOENT, so it reads the same as an absent archive.
  std::expected<BoundedFile, BoundedReadFailure> read =
      *opened ? read_bounded_regular_file_at((*opened)->get(), kArchiveFile.data(), cap, true)
              : std::unexpected(BoundedReadFailure{.reason = BoundedReadFailure::System, .error = ENOENT});
  if (!read) {
    return missing(read.error().reason == BoundedReadFailure::NotRegular
                       ? not_regular_file_text(kArchiveFile, read.error().mode)
                       : read.error().error == ELOOP ? linked_state_file_text(kArchiveFile)
                                                     : io_error_from_errno(read.error().error).text());
  }
  const std::string& bytes = read->bytes;
  // With 1,000 bytes recorded and a file grown to 5,000, the read stops at 1,001 and the sizes
  // differ, so no digest is computed.
  if (bytes.size() != record.archiveBytes || sha256_hex(bytes) != record.archiveSha256) {
    return fail(AppError::integrity(
        "the frozen submission archive on this computer changed after it was frozen, so it was not sent"));
  }
  auto files = read_frozen_archive(bytes, record.root);
  if (!files) return fail(files.error());
  // Has to come before the texts are moved into the body below, since the list is made from them.
  if (list_archive_files(*files) != record.files) {
    return fail(AppError::integrity("the frozen submission archive does not match its manifest, so it was not sent"));
  }

  SubmitBody body;
  body.ai_use = record.aiUse;
  body.client_archive = {bytes.size(), record.archiveSha256};
  for (const auto& file : record.files) body.client_files.push_back({file.bytes, file.path, file.sha256});
  body.client_submission_id = record.clientSubmissionId;
  for (auto& file : *files) body.files.push_back({std::move(file.text), std::move(file.path)});
  body.handoff = record.handoff;
  return body;
}

// A returned error means the request could not be built or the sign-in was refused. Everything
// else, a broken connection included, is an outcome, because the platform may already have
// received the submission.
Result<SubmitOutcome> submit_frozen_submission(auth::AuthContext& auth, const SubmitBody& body,
                                               std::string_view attempt_id, const RequestObserver& observe) {
  const auto client = platform::new_platform_client();
  auto request = platform::build_authorized_request(auth, client, "POST",
                                                    fmt::format("/api/eng/attempts/{}/authored/submit", attempt_id));
  if (!request) return fail(request.error());
  request->json_body(json::to_json_text(body));
  request->timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kSubmitTimeout);
  if (observe) observe(*request);
  auto reply = platform::send_request(client.client, *request);
  if (!reply) return interrupted(error_message(reply.error()));

  if (reply->is_success()) {
    // A success status is not enough: without a whole body there is no receipt to keep, so the
    // submission stays open to be sent again.
    if (reply->body_error) return interrupted(fmt::format("the reply was cut off ({})", *reply->body_error));
    auto value = json::read_json_value(reply->body);
    if (!value) return interrupted(fmt::format("the reply was cut off ({})", platform::kDecodeBodyError));
    if (value->is_object()) {
      auto receipt = value->find("receipt");
      // A receipt that is null or a string counts as none.
      if (receipt != value->end() && receipt->is_object()) {
        return SubmitOutcome{.kind = SubmitOutcome::Kind::Accepted, .receipt = *receipt, .message = {}};
      }
    }
    return interrupted("Varnex answered without a receipt");
  }
  if (reply->status == 401) {
    // The reply is moved away here, so it must not be used afterwards; each path in this branch
    // returns.
    auto checked = platform::check_platform_reply(auth, std::move(*reply), "submit");
    if (checked) return interrupted("Varnex did not accept the request; try again");
    if (checked.error().kind() == ErrorKind::Auth) return fail(checked.error());
    return interrupted(error_message(checked.error()));
  }
  // A cut-off body is swapped for empty text so that half a message is never shown.
  const std::string_view refused = reply->body_error ? std::string_view() : std::string_view(reply->body);
  const std::string message = reply_error_text(refused, reply->status);
  if (passing_refusal(reply->status)) return interrupted(message);
  return SubmitOutcome{.kind = SubmitOutcome::Kind::Rejected, .receipt = {}, .message = message};
}

std::string reply_error_text(std::string_view body, long status) {
  if (auto error = platform::refusal_error_text(body)) return std::move(*error);
  // The fallback when the body carries no error text, for example "HTTP 502".
  return fmt::format("HTTP {}", status);
}

std::vector<std::pair<std::string, std::string>> receipt_file_entries(const nlohmann::json& files) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!files.is_array()) return out;
  for (const auto& element : files) {
    if (!element.is_object()) continue;
    auto path = element.find("path");
    auto sha = element.find("sha256");
    // Elements without both strings are passed over; they do not fail the call.
    if (path == element.end() || sha == element.end() || !path->is_string() || !sha->is_string()) continue;
    out.emplace_back(path->get<std::string>(), sha->get<std::string>());
  }
  return out;
}

bool receipt_matches_frozen(const FrozenSubmission& record, const nlohmann::json& receipt) {
  if (!receipt.is_object()) return false;
  auto id = receipt.find("clientSubmissionId");
  const bool id_holds = id != receipt.end() && id->is_string() && id->get<std::string>() == record.clientSubmissionId;
  auto files = receipt.find("files");
  if (files == receipt.end() || !files->is_array()) return false;
  auto listed = receipt_file_entries(*files);
  // Makes the receipt's own order irrelevant. The frozen side is not sorted, so this relies on
  // record.files already being in path order. A path listed twice makes the lists differ.
  std::sort(listed.begin(), listed.end());
  std::vector<std::pair<std::string, std::string>> frozen;
  frozen.reserve(record.files.size());
  for (const auto& file : record.files) frozen.emplace_back(file.path, file.sha256);
  return id_holds && listed == frozen;
}

Result<FrozenSubmission> send_frozen_submission(auth::AuthContext& auth, const std::filesystem::path& folder,
                                                std::string_view attempt_id, const RequestObserver& observe) {
  auto read = read_frozen_submission(folder);
  if (!read) return fail(read.error());
  if (!*read) return fail(AppError::not_found("the frozen submission"));
  FrozenSubmission record = std::move(**read);
  // Finished records come back unchanged without a request, so calling again after success does
  // not send twice.
  if (record.state == FreezeState::accepted || record.state == FreezeState::rejected) return record;

  // Loaded before the attempt is counted: a damaged archive leaves the record as it was.
  auto body = load_frozen_archive(folder, record);
  if (!body) return fail(body.error());
  record.sendAttempts += 1;
  record.lastAttemptAt = rfc3339(auth.clock());
  // Written before the request, so a process killed while sending still leaves the attempt on
  // disk. If this write fails, nothing is sent.
  if (auto written = write_frozen_submission(folder, record); !written) return fail(written.error());

  auto outcome = submit_frozen_submission(auth, *body, attempt_id, observe);
  if (!outcome) {
    record.state = FreezeState::interrupted;
    record.lastError = error_message(outcome.error());
  } else if (outcome->kind == SubmitOutcome::Kind::Accepted) {
    // Must precede the move of the receipt on the next line. A mismatch is only noted; the
    // submission still counts as accepted.
    record.receiptMatches = receipt_matches_frozen(record, outcome->receipt);
    record.receipt = std::move(outcome->receipt);
    record.state = FreezeState::accepted;
    record.lastError.reset();
  } else {
    record.state =
        outcome->kind == SubmitOutcome::Kind::Rejected ? FreezeState::rejected : FreezeState::interrupted;
    record.lastError = outcome->message;
  }
  // If this write fails, the disk keeps the earlier state even after an acceptance, and the next
  // call sends again under the same id.
  if (auto written = write_frozen_submission(folder, record); !written) return fail(written.error());
  // Returned only now, so that a refused sign-in is also recorded as interrupted.
  if (!outcome) return fail(outcome.error());
  return record;
}

HandInTasks::Claim::~Claim() {
  // A claim without an owner has nothing to release. Otherwise the HandInTasks must outlive the
  // claim, as its mutex and set are used here.
  if (owner_ == nullptr) return;
  std::lock_guard hold(owner_->mutex_);
  owner_->running_.erase(id_);
}

std::optional<HandInTasks::Claim> HandInTasks::try_claim(std::string_view attempt_id) {
  std::lock_guard hold(mutex_);
  if (!running_.emplace(attempt_id).second) return std::nullopt;
  // The temporary claim is destroyed while `hold` still has the lock, so moving a claim must clear
  // its owner_; otherwise the destructor would lock the mutex again and release the id.
  return Claim(this, std::string(attempt_id));
}

Result<FrozenSubmission> hand_in(auth::AuthContext& auth, HandInTasks& tasks, const std::filesystem::path& folder,
                                 std::string_view attempt_id, const FreezeStep& freeze,
                                 const RequestObserver& observe) {
  // Held until the function returns, so it covers both the freeze and the send. A second call for
  // the same task is refused at once instead of waiting.
  const auto claim = tasks.try_claim(attempt_id);
  if (!claim) return fail(AppError::execution(std::string(kHandInRunning)));
  // Only success matters here: the send reads the record from `folder`, so the freeze step has to
  // have written it there.
  if (auto frozen = freeze(); !frozen) return fail(frozen.error());
  return send_frozen_submission(auth, folder, attempt_id, observe);
}

}  // namespace varnex::task::handin
