// The project files sent to the platform under the revision they were based
// on. The sync never merges: the files are accepted, found already there,
// sent once more when only the revision moved, or a conflict is recorded for
// the candidate to settle.
#include <variant>

#include "auth/authorized.hpp"
#include "task/standard/attempt_id.hpp"
#include "task/standard/eng_frame.hpp"
#include "task/authored/detail/view_values.hpp"
#include "task/authored/authored.hpp"
#include "platform/platform_client.hpp"
#include "util/time.hpp"

namespace varnex::task::authored {
namespace {

constexpr std::string_view kSaveLabel = "save files";
// Used alone when the uploads run out, and followed by a reason in brackets when a request fails.
constexpr std::string_view kPendingText =
    "Saved on this computer. Varnex has not accepted it yet; the app sends it again automatically.";
constexpr std::chrono::seconds kPutTimeout{60};
// The first upload and one resend. Without a limit, a revision that moved at each attempt would
// keep the loop going.
constexpr int kMaxUploads = 2;

struct Accepted {
  std::uint64_t revision = 0;
  // Empty when the reply holds no string hash; the upload still counts as accepted.
  std::optional<std::string> filesSha256;
};
// Carries the platform's current files as well as the revision, so the sync can compare
// fingerprints without another request.
struct Conflicted {
  std::uint64_t revision = 0;
  std::vector<AuthoredFile> files;
};
// A refusal that came without a usable current copy. The sync reports it as blocked and does not
// send again.
struct Rejected {
  std::string message;
};
// The platform was not reached, or its reply failed the check. The sync reports interrupted and
// records nothing, so a later run starts from the same base.
struct Failed {
  std::string text;
};
using FileSendOutcome = std::variant<Accepted, Conflicted, Rejected, Failed>;

// A body that cannot be read, or is not JSON, counts as null.
nlohmann::json body_or_null(const platform::HttpReply& reply) {
  if (reply.body_error) return nullptr;
  auto value = json::read_json_value(reply.body);
  return value ? std::move(*value) : nlohmann::json(nullptr);
}

std::string interrupted_detail(const AppError& error) {
  return fmt::format("{} ({})", kPendingText, error_message(error));
}

// Sends one upload and sorts the reply. The Result itself fails only when the request cannot be
// built, the reply check gives an Auth error, or a successful reply has no revision; the other
// endings are outcomes that the sync loop turns into a status.
Result<FileSendOutcome> put_authored_files(const AuthoredState& state, std::string_view id,
                                           const std::vector<AuthoredFile>& files, std::uint64_t base) {
  const auto client = platform::new_platform_client();
  auto request = platform::build_authorized_request(state.eng.auth, client, "PUT", detail::authored_path(id, "/files"));
  if (!request) return fail(request.error());
  request->json_body(json::to_json_text(records::AuthoredFilesBody{.baseRevision = base, .files = files}));
  request->timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kPutTimeout);
  if (state.eng.observe_request) state.eng.observe_request(*request);
  auto reply = client.client.send(*request);
  if (!reply)
    return FileSendOutcome(Failed{error_message(task::standard::platform_error_unreachable(reply.error(), request->url))});

  // A refusal is read before the reply check, which would take it for an error.
  if (reply->status == 409 || reply->status == 422) {
    const auto body = body_or_null(*reply);
    const auto revision = detail::unsigned_at(body, {"current", "revision"});
    const auto* current = detail::array_at(body, {"current", "files"});
    // Both parts are needed, one to record and one to compare. A 409 that gives revision 8 but no
    // file list falls through to Rejected.
    if (revision && current != nullptr) return FileSendOutcome(Conflicted{*revision, website_files(*current)});
    const auto* error = detail::value_at(body, {"error"});
    if (error != nullptr && error->is_string()) return FileSendOutcome(Rejected{error->get<std::string>()});
    return FileSendOutcome(Rejected{"Varnex did not accept the files."});
  }
  auto checked = task::standard::eng_check(state.eng, std::move(*reply), kSaveLabel);
  if (!checked) {
    // Auth errors go up as errors, because the interrupted status would tell the candidate that
    // the app sends the files again automatically.
    if (checked.error().kind() == ErrorKind::Auth) return fail(checked.error());
    return FileSendOutcome(Failed{error_message(checked.error())});
  }
  const auto body = body_or_null(*checked);
  const auto revision = detail::unsigned_at(body, {"revision"});
  // The revision is the base of the next upload, so without one the files cannot be recorded as
  // accepted.
  if (!revision) return fail(AppError::platform(fmt::format("{}: unexpected response (no revision)", kSaveLabel)));
  const auto* sha = detail::value_at(body, {"filesSha256"});
  return FileSendOutcome(Accepted{
      *revision, sha != nullptr && sha->is_string() ? std::optional(sha->get<std::string>()) : std::nullopt});
}

// Stores the fingerprint of the files collected at the start of the sync, not of the folder as it
// is now. An edit made during the upload therefore still differs from it, and the next sync sends
// that edit.
Result<AuthoredFilesView> record_accepted(AuthoredState& state, std::string_view id, std::uint64_t revision,
                                          std::optional<std::string> files_sha256, const std::string& fingerprint) {
  const AcceptedFiles accepted{.revision = revision,
                               .filesSha256 = std::move(files_sha256),
                               .localFingerprint = fingerprint,
                               .acceptedAt = rfc3339(state.eng.clock)};
  auto written = update_authored_outbox(state, id, [&](AuthoredOutbox& outbox) { outbox.accepted = accepted; });
  if (!written) return fail(written.error());
  return files_status_result(state.eng.clock, AuthoredFilesStatus::accepted, *written, std::nullopt);
}

// Keeps the last accepted entry and stores only the revision and the time, not the website's
// files; use_website fetches those again. From then on each sync answers conflict before it looks
// at the folder, until the conflict is settled.
Result<AuthoredFilesView> record_conflict(AuthoredState& state, std::string_view id, std::uint64_t revision) {
  const FilesConflict conflict{.serverRevision = revision, .detectedAt = rfc3339(state.eng.clock)};
  auto written = update_authored_outbox(state, id, [&](AuthoredOutbox& outbox) { outbox.conflict = conflict; });
  if (!written) return fail(written.error());
  return files_status_result(state.eng.clock, AuthoredFilesStatus::conflict, *written, std::nullopt);
}

}  // namespace

// Goes from the cheapest answer to the dearest: a recorded conflict, a missing or unreadable
// folder, files unchanged since they were last accepted, on a first sync a comparison with the
// website copy, and only then an upload.
Result<AuthoredFilesView> sync_authored_files(AuthoredState& state, std::string_view attempt_id) {
  auto checked_id = validate_attempt_id(attempt_id);
  if (!checked_id) return fail(checked_id.error());
  const std::string& id = *checked_id;
  auto read = read_authored_outbox(state, id);
  if (!read) return fail(read.error());
  const AuthoredOutbox& outbox = *read;
  // For the endings that write nothing: it reports the outbox as it was read above. The record
  // functions report the outbox they have just written.
  const auto status = [&](AuthoredFilesStatus word, std::optional<std::string> detail = std::nullopt) {
    return files_status_result(state.eng.clock, word, outbox, std::move(detail));
  };
  if (outbox.conflict) return status(AuthoredFilesStatus::conflict);

  auto located = locate_authored_project(state, id);
  if (!located) return fail(located.error());
  if (!*located) return status(AuthoredFilesStatus::missing);
  auto files = collect_authored_files(state, id);
  // A folder that cannot be collected blocks the sync, so a partial file set is not uploaded.
  if (!files) return status(AuthoredFilesStatus::blocked, error_message(files.error()));
  const std::string local_fingerprint = files_fingerprint(*files);
  if (outbox.accepted && outbox.accepted->localFingerprint == local_fingerprint) {
    return status(AuthoredFilesStatus::accepted);
  }
  auto local = task::standard::require_eng_local_state(state.eng, id);
  if (!local) return fail(local.error());
  const std::string starter = starter_fingerprint(local->starterFiles);
  // What the website should still hold if nobody changed it: the last accepted files, or the
  // starter files before any were accepted. After keep_local this is the empty fingerprint.
  const std::string& expected_base = outbox.accepted ? outbox.accepted->localFingerprint : starter;

  std::uint64_t base = 0;
  if (outbox.accepted) {
    base = outbox.accepted->revision;
  } else {
    // With nothing accepted yet there is no stored base, so the revision comes from the platform,
    // and its files are compared before anything is sent over them.
    auto view = eng_authored_view(state, id);
    if (!view) {
      if (view.error().kind() == ErrorKind::Auth) return fail(view.error());
      return status(AuthoredFilesStatus::interrupted, interrupted_detail(view.error()));
    }
    const auto revision = detail::unsigned_at(*view, {"workspace", "revision"});
    const auto* website = detail::array_at(*view, {"workspace", "files"});
    if (!revision || website == nullptr) {
      return status(AuthoredFilesStatus::interrupted,
                    interrupted_detail(AppError::platform(
                        "save files: the website copy is not available while the task is closed")));
    }
    const std::string website_fingerprint = files_fingerprint(website_files(*website));
    // The same files are already there, for example after an upload whose outcome was never
    // recorded. Recording them is enough.
    if (website_fingerprint == local_fingerprint) {
      return record_accepted(state, id, *revision, std::nullopt, local_fingerprint);
    }
    // The website holds neither the local files nor the starter, so an upload would replace
    // someone's changes.
    if (website_fingerprint != starter) return record_conflict(state, id, *revision);
    base = *revision;
  }

  for (int uploads = 0;; ++uploads) {
    // Reached when both uploads met only a moved revision: on base 4, replies naming 5 and then 6
    // end here as pending. The base of 6 is not stored, so the next sync begins again from the
    // outbox or the view.
    if (uploads == kMaxUploads) return status(AuthoredFilesStatus::pending, std::string(kPendingText));
    auto outcome = put_authored_files(state, id, *files, base);
    if (!outcome) return fail(outcome.error());
    if (auto* accepted = std::get_if<Accepted>(&*outcome)) {
      return record_accepted(state, id, accepted->revision, std::move(accepted->filesSha256), local_fingerprint);
    }
    if (auto* rejected = std::get_if<Rejected>(&*outcome)) {
      return status(AuthoredFilesStatus::blocked, std::move(rejected->message));
    }
    if (auto* failed = std::get_if<Failed>(&*outcome)) {
      return status(AuthoredFilesStatus::interrupted, fmt::format("{} ({})", kPendingText, failed->text));
    }
    const auto& conflict = std::get<Conflicted>(*outcome);
    const std::string website_fingerprint = files_fingerprint(conflict.files);
    if (website_fingerprint == local_fingerprint) {
      return record_accepted(state, id, conflict.revision, std::nullopt, local_fingerprint);
    }
    // The revision must differ too. A refusal that names the base just sent would only be met
    // again by the same request, so it is recorded as a conflict.
    if (website_fingerprint == expected_base && conflict.revision != base) {
      // Only the revision moved: the platform still holds the files this
      // upload was based on.
      base = conflict.revision;
      continue;
    }
    return record_conflict(state, id, conflict.revision);
  }
}

}  // namespace varnex::task::authored
