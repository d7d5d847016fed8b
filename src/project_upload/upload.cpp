// projects_upload: pack, record the attempt, send, and record the outcome.
#include <exception>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "auth/authorized.hpp"
#include "passport/passport_request.hpp"
#include "platform/platform_client.hpp"
#include "project_upload/project_upload.hpp"
#include "projects/projects.hpp"
#include "records/json/json.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"

namespace varnex::project_upload {

namespace {

using records::projects::BaselineFile;
using records::projects::CheckRecord;
using records::projects::PendingUpload;
using records::projects::UploadedBaseline;

// Takes a reviewed project from its manifest to the platform and keeps the link's pending record
// in step with the attempt. Sign-in, link, name, manifest, folder and the files themselves are
// checked before the pending record is written, so a refusal there leaves the link as it was. From
// then on the record is marked with an error, moved to "previewed" or cleared, according to the
// reply. A completed save goes through finish_save, which writes the baseline file and then lets
// record_upload put the upload in the link's history.
constexpr std::string_view kIncompleteSave = "The server's save response was incomplete. Saving again is safe.";

// One upload's fixed values and the writes of its pending record.
struct Attempt {
  AppState& state;
  std::string link_id;
  // Taken from the manifest as parsed; it is not computed again here.
  std::string digest;
  std::string intent;  // "save" or "preview"

  // Builds a whole new record each time, so its time is that of the latest stage, not of the
  // start, and an earlier error is not carried over.
  Result<void> set_pending(std::string stage, std::optional<std::string> error) const {
    return projects::update_link(
        state, link_id,
        PendingUpload{digest, rfc3339_millis(state.clock), std::move(stage), std::move(error)});
  }
  Result<void> clear_pending() const { return projects::update_link(state, link_id, std::nullopt); }

  // Ends the command with `error`, leaving the attempt marked as failed so
  // that the link never reads as under way for ever. When that mark cannot
  // be written either, the first error is the one returned.
  std::unexpected<AppError> failed(AppError error) const {
    (void)set_pending(intent, error_message(error));
    // Moved only here, after error_message has read the error for the pending record.
    return fail(std::move(error));
  }
};

// Built from the manifest, not from a new read of the disk: package_project has already matched
// each file's size and hash with these entries, so they describe the bytes that were sent.
UploadedBaseline baseline_of(const ManifestHead& manifest) {
  UploadedBaseline baseline{manifest.digest.value, {}, manifest.git, manifest.skipped, manifest.skippedTotal};
  baseline.files.reserve(manifest.files.size());
  for (const auto& file : manifest.files) baseline.files.push_back(BaselineFile{file.path, file.sha256, file.size});
  return baseline;
}

// Runs after a 2xx reply to a save, so an error from here concerns the reply's content or the
// local records, not a refusal by the platform.
Result<ProjectUploadResult> finish_save(const Attempt& attempt, const ManifestHead& manifest,
                                        const std::optional<std::string>& content_hash, std::string_view name_key,
                                        long status, nlohmann::json body) {
  const auto project_id = passport::text_member(body, "projectId");
  if (!project_id) {
    if (auto kept = attempt.set_pending("save", std::string(kIncompleteSave)); !kept) return fail(kept.error());
    return fail(AppError::platform("the server's save response was incomplete; saving again is safe"));
  }
  // A missing or non-boolean flag counts as false; the type test must come first, since get<bool>
  // throws on another type.
  const auto* reused = passport::member(body, "reusedExistingVersion");
  const UploadRecord record{manifest.digest.value,
                            content_hash.value_or(""),
                            *project_id,
                            passport::text_member(body, "receiptId"),
                            reused != nullptr && reused->is_boolean() && reused->get<bool>(),
                            rfc3339_millis(attempt.state.clock),
                            manifest.files.size(),
                            manifest.git};
  // The baseline goes before the history entry, so a failed write here adds no upload to the
  // history. If record_upload fails afterwards, the new baseline is already in place.
  if (auto written =
          projects::write_uploaded_record(attempt.state, attempt.link_id, json::to_json_text(baseline_of(manifest)));
      !written) {
    return attempt.failed(std::move(written.error()));
  }
  if (auto recorded = record_upload(attempt.state, record, attempt.link_id, name_key); !recorded) {
    return attempt.failed(std::move(recorded.error()));
  }
  return ProjectUploadResult{true, status, std::nullopt, std::nullopt, std::nullopt, std::move(body)};
}

}  // namespace

Result<void> record_upload(AppState& state, const UploadRecord& record, std::string_view link_id,
                           std::string_view name_key) {
  // An unknown id still ends in success, so the caller cannot tell from the result that nothing
  // was recorded.
  return projects::modify_link_store(state, [&](records::projects::LinkStore& store) -> Result<void> {
    for (auto& link : store.links) {
      if (link.id != link_id) continue;
      link.projectKey = fmt::format("upload/{}", name_key);
      link.pending.reset();
      link.lastCheck = CheckRecord{record.at, record.digest, 0, 0, 0};
      // Newest first, so the cut below drops the oldest: with 50 entries kept, the insert makes 51
      // and the resize removes the last.
      link.history.insert(link.history.begin(), record);
      if (link.history.size() > kUploadHistoryMax) link.history.resize(kUploadHistoryMax);
      link.lastUpload = record;
      break;
    }
    return {};
  });
}

Result<ProjectUploadResult> projects_upload(AppState& state, std::string_view link_id, std::string_view name,
                                            std::string_view manifest_text, std::string_view intent_text,
                                            const std::optional<std::string>& content_hash,
                                            const UploadSettings& settings) {
  if (auto signed_in = auth::require_sign_in(state.auth, "sign in first, then analyze a project"); !signed_in) {
    return fail(std::move(signed_in.error()));
  }
  auto link = projects::find_connected_project(state, link_id);
  if (!link) return fail(std::move(link.error()));
  // Only the exact text "save" saves; "Save" or an empty text becomes "preview".
  const std::string intent = intent_text == "save" ? "save" : "preview";
  const auto name_key = projects::clean_project_name(name);
  if (!name_key) return fail(AppError::execution("give the project a name of at least two letters or numbers"));
  auto manifest = parse_manifest(manifest_text);
  if (!manifest) {
    return fail(AppError::execution(fmt::format("the collection manifest is not valid: {}", manifest.error())));
  }
  auto folder = projects::link_folder(*link);
  if (!folder) return fail(std::move(folder.error()));

  // The lambda borrows folder and manifest from this frame, which is sound because this thread
  // waits for the result. Exceptions are turned into an error inside the task.
  auto package = state.runtime.blocking().run([&]() -> Result<std::string> {
    try {
      return package_project(*folder, manifest->files);
    } catch (const std::exception& e) {
      return fail(AppError::internal_fault(fmt::format("projects_upload packing: {}", e.what())));
    }
  });
  if (!package) return fail(std::move(package.error()));

  const Attempt attempt{state, link->id, manifest->digest.value, intent};
  // Written before the request, so an attempt cut short leaves its trace on the link.
  if (auto started = attempt.set_pending(intent, std::nullopt); !started) return fail(std::move(started.error()));

  const std::string boundary = new_upload_boundary();
  // The manifest goes out as the text received, not written again from the parsed form, which
  // holds only what ManifestHead reads.
  std::vector<UploadTextPart> parts = {{"name", std::string(trim_unicode_white_space(name))},
                                       {"intent", intent},
                                       {"manifest", std::string(manifest_text)}};
  if (content_hash) parts.push_back({"contentHash", *content_hash});
  std::string body = build_multipart_body(boundary, *package, parts, fmt::format("{}.zip", *name_key));
  package->clear();

  const auto client = platform::new_platform_client();
  auto request = platform::build_authorized_request(state.auth, client, "POST", "/api/passport/uploads");
  if (!request) return attempt.failed(std::move(request.error()));
  request->bytes_body(std::move(body), fmt::format("multipart/form-data; boundary={}", boundary));
  request->timeout = settings.timeout;

  auto reply = client.client.send(*request);
  if (!reply) {
    const std::string message = fmt::format("the upload was interrupted before Varnex answered: {}",
                                            reply.error().timed_out ? "timed out" : "no connection");
    // No reply does not prove that nothing arrived, so the record stays, with the error, instead
    // of being cleared.
    if (auto kept = attempt.set_pending(intent, message); !kept) return fail(std::move(kept.error()));
    return fail(AppError::platform(message));
  }
  const long status = reply->status;
  // Handled apart from the other refusals: a 401 ends as an error even if check_platform_reply
  // accepts the reply, whereas the others come back as a result.
  if (status == 401) {
    if (auto cleared = attempt.clear_pending(); !cleared) return fail(std::move(cleared.error()));
    auto checked = platform::check_platform_reply(state.auth, std::move(*reply), "upload project");
    if (!checked) return fail(std::move(checked.error()));
    return fail(AppError::platform("upload project: Varnex did not accept the request; try again"));
  }
  nlohmann::json answer = passport::body_json_or_null(*reply);

  if (status < 200 || status > 299) {
    auto error_text = passport::text_member(answer, "error");
    const std::string refusal = error_text ? std::move(*error_text) : fmt::format("Varnex answered HTTP {}", status);
    // A 5xx such as 503 keeps the attempt with its error; any other refusal, such as 422, clears
    // it.
    auto kept = status >= 500 && status <= 599 ? attempt.set_pending(intent, refusal) : attempt.clear_pending();
    if (!kept) return fail(std::move(kept.error()));
    // A refusal is a successful Result whose first value is false, so the caller also gets the
    // code and path. The braces evaluate left to right, so both are read before answer is moved.
    return ProjectUploadResult{false,
                               status,
                               passport::text_member(answer, "code"),
                               refusal,
                               passport::text_member(answer, "path"),
                               std::move(answer)};
  }
  if (intent == "preview") {
    if (auto kept = attempt.set_pending("previewed", std::nullopt); !kept) return fail(std::move(kept.error()));
    return ProjectUploadResult{true, status, std::nullopt, std::nullopt, std::nullopt, std::move(answer)};
  }
  return finish_save(attempt, *manifest, content_hash, *name_key, status, std::move(answer));
}

}  // namespace varnex::project_upload
