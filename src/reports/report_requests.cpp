// Capability reports on the platform: read, compare, ask about and annotate
// them. Each command checks the sign-in, then its identifiers and texts, and
// only then sends its one request; the platform's JSON goes back unchanged.
#include <algorithm>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "auth/authorized.hpp"
#include "passport/passport_request.hpp"
#include "reports/report_id.hpp"
#include "reports/reports.hpp"
#include "util/unicode.hpp"

namespace varnex::reports {

namespace {

// Upper case fails here: a finding id goes on unchanged, whereas check_report_id accepts either
// case and lower-cases it.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The member of the reply, or null when the reply has none.
nlohmann::json member_or_null(const nlohmann::json& reply, std::string_view key) {
  const auto* found = passport::member(reply, key);
  // The value is copied out, so it outlives the caller's local reply. A member that is present but
  // null looks the same as a missing one.
  return found ? *found : nlohmann::json(nullptr);
}

}  // namespace

Result<std::string> check_finding_id(std::string_view text) {
  // 19 is the 3 bytes of "ev_" plus 16 digits. The loop runs only while ok holds, so a text of the
  // wrong length is never indexed and the first bad digit ends it.
  bool ok = text.size() == 19 && text.starts_with("ev_");
  for (std::size_t i = 3; ok && i < text.size(); ++i) ok = is_lower_hex(text[i]);
  if (!ok) return fail(AppError::not_found("that finding"));
  return std::string(text);
}

std::vector<AskTurn> recent_ask_turns(const std::vector<AskTurn>& history) {
  std::vector<AskTurn> kept;
  // Walks back from the newest turn, and only kept turns count towards the limit: of eight turns
  // where just the last has another role, the second to the seventh are kept.
  for (auto it = history.rbegin(); it != history.rend() && kept.size() < kAskHistoryTurns; ++it) {
    if (it->role == "user" || it->role == "assistant") kept.push_back(*it);
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

Result<nlohmann::json> report_request(auth::AuthContext& auth, std::string_view method, std::string_view path,
                                      const std::optional<std::string>& body, std::string_view label) {
  auto reply = passport::send_authorized_text(auth, method, path, body, "could not reach Varnex");
  if (!reply) return fail(std::move(reply.error()));
  // A report the Passport does not hold: its body is not read.
  if (reply->status == 404) return fail(AppError::not_found("this report in your Passport"));
  // The reply is moved into the check, so its status has to be read before this line. The label
  // names the action for the check and again in the bad-JSON message: "save note" gives "bad save
  // note response: ...".
  auto checked = platform::check_platform_reply(auth, std::move(*reply), label);
  if (!checked) return fail(std::move(checked.error()));
  auto value = passport::read_body_json(*checked);
  if (!value) return fail(AppError::platform(fmt::format("bad {} response: {}", label, value.error())));
  return std::move(*value);
}

Result<nlohmann::json> report_project(auth::AuthContext& auth, std::string_view project_id) {
  if (auto ok = auth::require_sign_in(auth, "sign in first, then open your report"); !ok) return fail(std::move(ok.error()));
  // Use the checked id in the path, not the argument: it holds nothing but hexadecimal digits and
  // hyphens, so it needs no escaping.
  auto id = check_report_id(project_id);
  if (!id) return fail(std::move(id.error()));
  auto reply =
      report_request(auth, "GET", fmt::format("/api/passport/projects/{}/report", *id), std::nullopt, "load report");
  if (!reply) return fail(std::move(reply.error()));
  return member_or_null(*reply, "report");
}

Result<nlohmann::json> report_compare(auth::AuthContext& auth, std::string_view project_id, std::string_view other_id) {
  if (auto ok = auth::require_sign_in(auth, "sign in first, then compare versions"); !ok) return fail(std::move(ok.error()));
  auto id = check_report_id(project_id);
  if (!id) return fail(std::move(id.error()));
  // A bad id on either side gives the same "that report" error, before anything is sent.
  auto other = check_report_id(other_id);
  if (!other) return fail(std::move(other.error()));
  auto reply = report_request(auth, "GET", fmt::format("/api/passport/projects/{}/compare?with={}", *id, *other),
                              std::nullopt, "compare versions");
  if (!reply) return fail(std::move(reply.error()));
  return member_or_null(*reply, "compare");
}

Result<nlohmann::json> report_ask(auth::AuthContext& auth, std::string_view project_id, std::string_view question,
                                  const std::vector<AskTurn>& history) {
  if (auto ok = auth::require_sign_in(auth, "sign in first, then ask about your report"); !ok) return fail(std::move(ok.error()));
  auto id = check_report_id(project_id);
  if (!id) return fail(std::move(id.error()));
  // Trimmed first, so outer white space neither counts nor is sent. The limits are in scalar
  // values, not bytes: 600 "é" pass although they take 1200 bytes in UTF-8, while " ab " counts 2
  // and is refused.
  const std::string asked(trim_unicode_white_space(question));
  const std::size_t length = count_scalar_values(asked);
  if (length < kQuestionMinChars || length > kQuestionMaxChars) {
    return fail(AppError::execution("ask a question of 3 to 600 characters"));
  }
  // The body's keys in byte order; each turn a record, role before content.
  const std::string body = fmt::format(R"({{"history":{},"question":{}}})",
                                       json::to_json_text(recent_ask_turns(history)), passport::compact_json(asked));
  // The whole reply is returned here, where report_project and report_compare pick out one member.
  return report_request(auth, "POST", fmt::format("/api/passport/projects/{}/ask", *id), body, "ask about this report");
}

Result<nlohmann::json> report_add_note(auth::AuthContext& auth, std::string_view project_id, std::string_view repo,
                                       std::string_view finding_id, std::string_view kind, std::string_view reason,
                                       std::string_view proposed) {
  if (auto ok = auth::require_sign_in(auth, "sign in first, then add a note"); !ok) return fail(std::move(ok.error()));
  auto id = check_report_id(project_id);
  if (!id) return fail(std::move(id.error()));
  auto finding = check_finding_id(finding_id);
  if (!finding) return fail(std::move(finding.error()));
  // Matched exactly, without trimming or lower-casing: "Context" is refused.
  if (kind != "context" && kind != "inaccurate" && kind != "correction") {
    return fail(AppError::execution("choose context, inaccurate or a correction"));
  }
  const std::string why(trim_unicode_white_space(reason));
  // A reason of white space only is empty by now and refused; one character is enough, and 1001
  // are too many.
  if (why.empty() || count_scalar_values(why) > kNoteReasonMaxChars) {
    return fail(AppError::execution("write a note of up to 1000 characters"));
  }
  // Each pair starts with a string, so the list becomes a JSON object; nlohmann::json sorts its
  // keys, whatever the order here. The repo and the proposed text are trimmed but not checked:
  // empty ones are sent as empty strings.
  const nlohmann::json body = {{"findingId", *finding},
                               {"kind", kind},
                               {"projectId", *id},
                               {"proposedInterpretation", std::string(trim_unicode_white_space(proposed))},
                               {"reason", why},
                               {"repo", std::string(trim_unicode_white_space(repo))}};
  return report_request(auth, "POST", "/api/passport/corrections", passport::compact_json(body), "save note");
}

Result<nlohmann::json> report_withdraw_note(auth::AuthContext& auth, std::string_view note_id) {
  if (auto ok = auth::require_sign_in(auth, "sign in first, then edit your notes"); !ok) return fail(std::move(ok.error()));
  auto id = check_report_id(note_id);
  if (!id) return fail(std::move(id.error()));
  // The note is named in the body, not in the path, which is the one report_add_note posts to; the
  // method tells the two requests apart.
  return report_request(auth, "PATCH", "/api/passport/corrections",
                        passport::compact_json({{"action", "withdraw"}, {"id", *id}}), "withdraw note");
}

}  // namespace varnex::reports
