/*
 * Builds complete engineering-task records with fixed values, taking as arguments what tests
 * usually need to choose, such as ids and the starter root. A test takes a record, changes the
 * members its case is about and scripts it as a reply or writes it as local state. The functions
 * share no state, so each call gives a fresh value.
 */
#include "fake_platform/eng_routes.hpp"

namespace varnex::fake {

using nlohmann::json;

// The attempt is invited and its window open, with every later step still null: consent,
// preflight, start, submission and update. A test that needs a later stage has to fill in the
// matching times as well as the status.
json eng_view_json(std::string_view attempt_id, std::string_view starter_root) {
  const json commands = {{"windows", "py -m pytest"}, {"unix", "python3 -m pytest"}};
  return {
      {"serverNow", "2026-12-15T10:00:00+00:00"},
      {"attempt",
       {{"id", attempt_id},
        {"status", "invited"},
        {"consentedAt", nullptr},
        {"preflightPassedAt", nullptr},
        {"preflightRuntime", nullptr},
        {"startedAt", nullptr},
        {"dueAt", nullptr},
        {"extensionMinutes", 0},
        {"allowedMinutes", 90},
        {"submittedAt", nullptr},
        {"updateReleasedAt", nullptr},
        {"updateAcknowledgedAt", nullptr},
        {"window", "open"}}},
      {"role", {{"title", "Backend engineer"}, {"organizationName", "Acme"}}},
      {"scenario",
       {{"title", "Fix the refund rounding"},
        {"summary", "Refunds lose a cent."},
        {"testCommands", commands},
        {"setupCommands", commands},
        {"updateAfterMinutes", 30},
        {"kickoffFrom", "Maya"},
        {"targetMinutes", 60},
        {"submissionGraceMinutes", 10},
        {"starterRoot", starter_root}}},
  };
}

json eng_view_envelope_json(std::string_view attempt_id, std::string_view starter_root) {
  return {{"view", eng_view_json(attempt_id, starter_root)}};
}

// The digest has the 64 hex characters of a SHA-256 but is not computed from an archive, so a test
// that compares it with real bytes must set it.
json eng_receipt_json(std::string_view attempt_id, std::string_view submission_id) {
  return {{"attemptId", attempt_id},       {"submissionId", submission_id},
          {"archiveSha256", std::string(64, 'a')}, {"archiveBytes", 2048},
          {"submittedAt", "2026-12-15T11:00:00+00:00"}, {"late", false},
          {"processing", "queued"},        {"alreadySubmitted", false}};
}

// Messages use snake_case keys, unlike the camelCase of the view and the receipt. The sender is
// the candidate, so teammate_id is null.
json eng_message_json(std::string_view id, std::int64_t seq, std::string_view body) {
  return {{"id", id},     {"seq", seq},           {"sender", "candidate"}, {"teammate_id", nullptr},
          {"body", body}, {"client_msg_id", nullptr}, {"created_at", "2026-12-15T10:05:00+00:00"}};
}

json eng_report_json() {
  return {{"version", 1}, {"rubricVersion", "r1"}, {"summary", "Solid work."}};
}

// The extra pair of braces around the starter file makes an array holding one object; with one
// pair fewer, starterFiles would be the object itself.
json eng_local_state_json(std::string_view attempt_id, std::string_view project_dir, std::string_view starter_root) {
  return {{"attemptId", attempt_id},
          {"projectDir", project_dir},
          {"starterRoot", starter_root},
          {"starterSha256", std::string(64, 'b')},
          {"materializedAt", "2026-12-15T09:00:00+00:00"},
          {"starterFiles", {{{"path", "README.md"}, {"sha256", std::string(64, 'c')}, {"bytes", 12}}}},
          {"lastPackage", nullptr},
          {"receipt", nullptr}};
}

// The hash is sent as given and never checked against the archive, so a test can also script a
// mismatch.
Reply starter_reply(std::string archive, std::optional<std::string> hash) {
  Reply reply = Reply::bytes(200, std::move(archive), "application/zip");
  if (hash) reply.with_header("x-content-sha256", *hash);
  return reply;
}

json upload_slot_json(std::string_view upload_id, std::string_view signed_url) {
  return {{"uploadId", upload_id}, {"signedUrl", signed_url}};
}

// Any status other than "accepted" gets the rejection code and detail. Both branches of each
// conditional are wrapped in json because the operator needs one common type.
json finalize_json(std::string_view upload_id, std::string_view status, std::optional<std::string> sha256) {
  return {{"upload",
           {{"id", upload_id},
            {"status", status},
            {"original_filename", "shop-api.zip"},
            {"byte_size", 1024},
            {"sha256", sha256 ? json(*sha256) : json(nullptr)},
            {"file_list", json::array({{{"path", "README.md"}, {"size", 12}}})},
            {"rejection_code", status == "accepted" ? json(nullptr) : json("bad_archive")},
            {"rejection_detail", status == "accepted" ? json(nullptr) : json("the archive could not be read")},
            {"created_at", "2026-12-15T11:00:00+00:00"}}}};
}

}  // namespace varnex::fake
