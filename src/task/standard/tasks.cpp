// The task commands on the platform. Each checks its arguments first, then
// sends exactly one request through the frame.
#include <array>

#include <fmt/format.h>

#include "platform/refusal_error.hpp"
#include "task/standard/attempt_id.hpp"
#include "task/standard/standard.hpp"
#include "task/standard/eng_frame.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

namespace varnex::task::standard {
namespace {

using std::chrono::seconds;

// Passed by the redeem, accept, consent, setup, start and acknowledge posts. Messages and
// submission pass longer limits of their own.
constexpr seconds kStepTimeout{30};
constexpr seconds kMessageTimeout{90};
constexpr seconds kSubmitTimeout{120};
// Counted in Unicode scalar values, not bytes, for drafts and handoff answers alike: 8,000 passes
// and 8,001 is refused.
constexpr std::size_t kAnswerLimit = 8000;

// The only keys eng_submit takes from its answers. "uploadId" must stay out of this list, since
// eng_submit puts that key in the same flat object.
constexpr std::array<std::string_view, 5> kHandoffFields = {"what_changed", "testing", "risks", "next_steps",
                                                            "ai_use"};

// Shared by the steps that post an empty body and get the attempt's view back, which are consent
// and start. The suffix picks the route. A step that sends data, such as eng_confirm_setup, makes
// its own post.
Result<records::AttemptView> view_step(const EngState& state, std::string_view attempt_id, std::string_view suffix,
                                       std::string_view label) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto envelope =
      eng_post_json<records::ViewEnvelope>(state, records::EmptyBody{}, attempt_path(*id, suffix), label, kStepTimeout);
  if (!envelope) return fail(envelope.error());
  return eng_attempt_view(state, std::move(envelope->view));
}

// The ranges are spelled out, so the locale has no say and every byte of a non-ASCII character is
// refused.
bool is_code_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
         c == '_';
}

}  // namespace

// The match is exact and case-sensitive: "testing" passes, "Testing" does not.
bool is_handoff_field(std::string_view name) {
  for (const auto field : kHandoffFields) {
    if (field == name) return true;
  }
  return false;
}

// A message can be kept as a draft but is no handoff answer, so eng_submit refuses "message" as a
// key.
bool is_draft_field(std::string_view name) { return is_handoff_field(name) || name == "message"; }

// The hyphens are dropped, so a UUID in its usual 36-character form gives "d" and 32 hex digits,
// 33 characters in all. Each call draws a new id.
std::string new_client_msg_id() {
  std::string id = "d";
  for (const char c : random_uuid_v4()) {
    if (c != '-') id.push_back(c);
  }
  return id;
}

Result<records::EngTaskList> eng_list_tasks(const EngState& state) {
  auto reply = eng_send(state, "GET", "/api/eng/attempts", std::nullopt, std::nullopt);
  if (!reply) return fail(reply.error());
  // Looked at before eng_check, which takes the reply over. The path names no attempt, so a 404 is
  // read as the route being absent, not as an unknown task.
  if (reply->status == 404) {
    return fail(AppError::platform(
        "this Varnex server does not list engineering tasks yet (GET /api/eng/attempts is missing)"));
  }
  auto checked = eng_check(state, std::move(*reply), "list engineering tasks");
  if (!checked) return fail(checked.error());
  return eng_decode<records::EngTaskList>(*checked, "engineering tasks");
}

// Asks with a GET and puts the reply through the same eng_attempt_view as the step commands, so
// callers get one kind of view from either.
Result<records::AttemptView> eng_open_attempt(const EngState& state, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto envelope = eng_get_json<records::ViewEnvelope>(state, attempt_path(*id), "load task");
  if (!envelope) return fail(envelope.error());
  return eng_attempt_view(state, std::move(envelope->view));
}

Result<records::EngRedeemOutcome> eng_redeem_code(const EngState& state, std::string_view code) {
  const std::string_view trimmed = trim_unicode_white_space(code);
  // Bytes can stand for characters here, because the loop below lets only ASCII through. 64 passes
  // and 65 fails. Spaces inside the code and its letter case are kept as typed.
  bool fits = !trimmed.empty() && trimmed.size() <= 64;
  for (const char c : trimmed) fits = fits && is_code_character(c);
  if (!fits) {
    return fail(AppError::platform("Enter the code exactly as the employer sent it, for example VRX-ABCD-2345."));
  }
  auto outcome = eng_post_json<records::EngRedeemOutcome>(state, records::CodeBody{std::string(trimmed)},
                                                          "/api/eng/assignments/redeem", "redeem assignment code",
                                                          kStepTimeout);
  if (!outcome) return fail(outcome.error());
  // Ids from the platform pass the same check as ids from a caller before they are handed out. An
  // error from here on comes after the platform has answered the redeem request.
  auto attempt = validate_attempt_id(outcome->attemptId);
  if (!attempt) return fail(attempt.error());
  auto invitation = validate_attempt_id(outcome->invitationId);
  if (!invitation) return fail(invitation.error());
  // Built afresh from the checked ids. Any kind other than "authored", even one not known here,
  // comes out as "standard", so callers have just two cases to handle.
  return records::EngRedeemOutcome{
      .attemptId = std::move(*attempt),
      .invitationId = std::move(*invitation),
      .kind = outcome->kind == "authored" ? "authored" : "standard",
      .alreadyRedeemed = outcome->alreadyRedeemed,
  };
}

// Takes an invitation id and returns an attempt id. Both go through validate_attempt_id, so the
// two share one format rule.
Result<std::string> eng_accept_invitation(const EngState& state, std::string_view invitation_id) {
  auto id = validate_attempt_id(invitation_id);
  if (!id) return fail(id.error());
  auto accepted = eng_post_json<records::AcceptResponse>(state, records::AcceptInvitationBody{*id},
                                                         "/api/eng/invitations/accept", "accept invitation",
                                                         kStepTimeout);
  if (!accepted) return fail(accepted.error());
  return validate_attempt_id(accepted->attemptId);
}

Result<records::AttemptView> eng_record_consent(const EngState& state, std::string_view attempt_id) {
  return view_step(state, attempt_id, "/consent", "record consent");
}

Result<records::AttemptView> eng_confirm_setup(const EngState& state, std::string_view attempt_id,
                                               std::string_view code) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  const std::string_view trimmed = trim_unicode_white_space(code);
  // Measured after trimming, so a paste of nothing but white space counts as 0 and is refused
  // before a request is made. Only the length is judged here; whether the code is right is left to
  // the platform.
  const std::size_t length = count_scalar_values(trimmed);
  if (length == 0 || length > 200) {
    return fail(AppError::execution("paste the line the setup check printed, starting with \"Setup code:\""));
  }
  auto envelope = eng_post_json<records::ViewEnvelope>(state, records::CodeBody{std::string(trimmed)},
                                                       attempt_path(*id, "/preflight"), "confirm setup", kStepTimeout);
  if (!envelope) return fail(envelope.error());
  return eng_attempt_view(state, std::move(envelope->view));
}

Result<records::AttemptView> eng_start(const EngState& state, std::string_view attempt_id) {
  return view_step(state, attempt_id, "/start", "start task");
}

// An error means the id was refused or the request failed. The inner optional passes on
// acknowledgedAt as the reply gave it.
Result<std::optional<std::string>> eng_acknowledge_update(const EngState& state, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto ack = eng_post_json<records::AckEnvelope>(state, records::EmptyBody{}, attempt_path(*id, "/acknowledge-update"),
                                                 "acknowledge update", kStepTimeout);
  if (!ack) return fail(ack.error());
  return std::move(ack->acknowledgedAt);
}

Result<std::vector<records::EngMessage>> eng_send_message(const EngState& state, std::string_view attempt_id,
                                                          std::string_view body) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  const std::string_view trimmed = trim_unicode_white_space(body);
  const std::size_t length = count_scalar_values(trimmed);
  // Counts what is left after trimming, which is also what is sent: 4,000 characters with a
  // trailing newline still pass.
  if (length < 1 || length > 4000) {
    return fail(AppError::execution("messages must be between 1 and 4,000 characters"));
  }
  // The client id is made inside this call, so calling again with the same text sends a different
  // id.
  auto sent = eng_post_json<records::MessagesEnvelope>(
      state, records::TeamMessageBody{.body = std::string(trimmed), .clientMsgId = new_client_msg_id()},
      attempt_path(*id, "/messages"), "send message", kMessageTimeout);
  if (!sent) return fail(sent.error());
  return std::move(sent->messages);
}

// Has three endings: DraftSaved, DraftConflicted and an error. The first two both come in a
// successful Result, so a caller must look at which one it holds before treating the text as
// saved. The body is sent untrimmed, and an empty one passes the checks.
Result<records::DraftSaveResult> eng_save_draft(EngState& state, std::string_view attempt_id, std::string_view field,
                                                std::string_view body, std::uint64_t base_revision) {
  constexpr std::string_view kLabel = "save draft";
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  if (!is_draft_field(field)) return fail(AppError::execution("unknown draft field"));
  if (count_scalar_values(body) > kAnswerLimit) {
    return fail(AppError::execution("keep each answer under 8,000 characters"));
  }
  const records::DraftSaveBody request{.baseRevision = base_revision, .body = std::string(body), .field = std::string(field)};
  // Sent with the plain eng_send so that a 409 can be read below, before eng_checked_decode takes
  // the reply.
  auto reply = eng_send(state, "PUT", attempt_path(*id, "/drafts"), json::to_json_text(request), std::nullopt);
  if (!reply) return fail(reply.error());

  if (reply->status == 409) {
    // A refusal that carries the platform's draft is an answer, not an error.
    const std::string text = reply->body_error ? std::string() : reply->body;
    if (auto conflict = json::read_json<records::DraftConflict>(std::string_view(text))) {
      return records::DraftSaveResult(
          records::DraftConflicted{.body = std::move(conflict->current.body), .revision = conflict->current.revision});
    }
    // A 409 without a readable draft is an ordinary failure. With no reason in the body it reads
    // "save draft: the draft could not be saved".
    const std::string reason = platform::refusal_error_text(text).value_or("the draft could not be saved");
    return fail(AppError::platform(fmt::format("{}: {}", kLabel, reason)));
  }

  auto saved = eng_checked_decode<records::DraftOk>(state, std::move(*reply), kLabel);
  if (!saved) return fail(saved.error());
  // The platform holds the text now; a journal that cannot follow does not
  // change that.
  (void)mark_draft_accepted(state, *id, field, body, saved->revision);
  return records::DraftSaveResult(records::DraftSaved{.revision = saved->revision});
}

// Checks both ids and every answer before posting, so one bad field means nothing is sent. The
// receipt is written to the local record only after the platform has replied with it.
Result<records::EngReceipt> eng_submit(EngState& state, std::string_view attempt_id, std::string_view upload_id,
                                       const std::map<std::string, std::string>& answers) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto upload = validate_attempt_id(upload_id);
  if (!upload) return fail(upload.error());
  // One flat object: the answers beside uploadId, keys in byte order.
  std::map<std::string, std::string> body;
  // Goes in first, and emplace does not overwrite a key that is already there.
  body.emplace("uploadId", *upload);
  // Only the answers given are checked: a field left out is not reported, and an empty text
  // passes.
  for (const auto& [key, text] : answers) {
    if (!is_handoff_field(key)) return fail(AppError::execution(fmt::format("unknown handoff field: {}", key)));
    if (count_scalar_values(text) > kAnswerLimit) {
      return fail(AppError::execution("keep each answer under 8,000 characters"));
    }
    body.emplace(key, text);
  }
  auto envelope = eng_post_json<records::ReceiptEnvelope>(state, body, attempt_path(*id, "/submit"), "submit",
                                                          kSubmitTimeout);
  if (!envelope) return fail(envelope.error());
  // The submission stands; keep its receipt in the task's record, if any.
  auto stored = update_eng_local_state(state, *id,
                                       [&](records::EngLocalState& record) { record.receipt = envelope->receipt; });
  // Unlike the journal in eng_save_draft, a failed local write is returned. The post has already
  // succeeded by then, so an error from this function does not prove that nothing was submitted.
  if (!stored) return fail(stored.error());
  // Moved out only now, because the lambda above reads the receipt through a reference to the
  // envelope.
  return std::move(envelope->receipt);
}

// The inner optional is the reply's report field passed on, so an empty one is a success without a
// report, not an error.
Result<std::optional<records::EngReport>> eng_get_report(const EngState& state, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto envelope = eng_get_json<records::ReportEnvelope>(state, attempt_path(*id, "/report"), "load report");
  if (!envelope) return fail(envelope.error());
  return std::move(envelope->report);
}

}  // namespace varnex::task::standard
