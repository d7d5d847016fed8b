// The workbench's requests: the platform runs the terminal and the tests and
// keeps the report and the team thread; each command sends one request and
// hands one member of the answer to the page.
#include "task/standard/attempt_id.hpp"
#include "task/standard/eng_frame.hpp"
#include "task/authored/detail/pass_through.hpp"
#include "task/authored/detail/view_values.hpp"
#include "task/authored/authored.hpp"
#include "util/unicode.hpp"

namespace varnex::task::authored {
namespace {

using std::chrono::seconds;

// Counted in Unicode scalar values, not bytes: 4,000 two-byte letters pass although they take
// 8,000 bytes.
constexpr std::size_t kTextLimit = 4000;

}  // namespace

Result<nlohmann::json> eng_authored_report(const AuthoredState& state, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto answer = task::standard::eng_get_json<nlohmann::json>(state.eng, detail::authored_path(*id, "/report"), "load report");
  if (!answer) return fail(answer.error());
  // A report not yet written is no error: the page shows that it is pending.
  auto report = detail::take_member(std::move(*answer), "load report", "report");
  // Only a failure to take the "report" member becomes null. A request that failed has already
  // returned its error above, so the page can tell a pending report from a lost connection.
  if (!report) return nlohmann::json(nullptr);
  return report;
}

Result<nlohmann::json> eng_authored_collaboration(const AuthoredState& state, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  constexpr std::string_view label = "load team thread";
  auto answer = task::standard::eng_get_json<nlohmann::json>(state.eng, detail::authored_path(*id, "/collaboration"), label);
  if (!answer) return fail(answer.error());
  return detail::take_member(std::move(*answer), label, "collaboration");
}

// Posts one message and returns the "collaboration" member, the same one
// eng_authored_collaboration reads, so the page can handle both answers alike.
Result<nlohmann::json> eng_authored_team(const AuthoredState& state, std::string_view attempt_id,
                                         std::string_view teammate_id, std::string_view body,
                                         std::string_view client_msg_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  // Trimmed before it is counted, and sent trimmed: a message of blanks is refused as empty, while
  // 4,000 characters followed by a newline are accepted.
  const auto trimmed = trim_unicode_white_space(body);
  if (trimmed.empty() || count_scalar_values(trimmed) > kTextLimit) {
    return fail(AppError::execution("write a message of up to 4,000 characters"));
  }
  const records::AuthoredTeamBody request{.body = std::string(trimmed),
                                          .clientMsgId = std::string(client_msg_id),
                                          .teammateId = std::string(teammate_id)};
  constexpr std::string_view label = "send message";
  auto answer = task::standard::eng_post_json<nlohmann::json>(state.eng, request, detail::authored_path(*id, "/team"), label,
                                                   seconds(120));
  if (!answer) return fail(answer.error());
  return detail::take_member(std::move(*answer), label, "collaboration");
}

// Sends the project files along with the command, so the platform has the folder as it is now,
// edits not yet synced included. The outbox is neither read nor changed: running a command does
// not count as a sync and settles no conflict.
Result<nlohmann::json> eng_authored_terminal(const AuthoredState& state, std::string_view attempt_id,
                                             std::string_view input) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  // Counted as typed: the platform runs the line exactly as sent.
  if (trim_unicode_white_space(input).empty() || count_scalar_values(input) > kTextLimit) {
    return fail(AppError::execution("type a command of up to 4,000 characters"));
  }
  // Collected only after the input has passed, so a refused command costs no folder read. If the
  // files cannot be collected, the command is not sent.
  auto files = collect_authored_files(state, *id);
  if (!files) return fail(files.error());
  const records::AuthoredTerminalBody request{.files = std::move(*files), .input = std::string(input)};
  constexpr std::string_view label = "run terminal command";
  // The longest of the three waits set for these requests: 200 seconds, against 150 for a test run
  // and 120 for a message.
  auto answer = task::standard::eng_post_json<nlohmann::json>(state.eng, request, detail::authored_path(*id, "/terminal"), label,
                                                   seconds(200));
  if (!answer) return fail(answer.error());
  return detail::take_member(std::move(*answer), label, "run");
}

// Runs the public tests for one of two purposes. "workspace" sends the files as they are in the
// folder now, as the terminal does; "environment_check" sends none, so it works even when the
// project folder cannot be collected.
Result<nlohmann::json> eng_authored_run_tests(const AuthoredState& state, std::string_view attempt_id,
                                              std::string_view purpose) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  // Starts without files, and only the "workspace" branch fills them in. An unknown purpose
  // returns before the request is sent.
  records::AuthoredTestsBody request{.files = std::nullopt, .purpose = std::string(purpose)};
  if (purpose == "workspace") {
    auto files = collect_authored_files(state, *id);
    if (!files) return fail(files.error());
    request.files = std::move(*files);
  } else if (purpose != "environment_check") {
    return fail(AppError::execution("unknown test run"));
  }
  constexpr std::string_view label = "run public tests";
  auto answer = task::standard::eng_post_json<nlohmann::json>(state.eng, request, detail::authored_path(*id, "/public-tests"),
                                                   label, seconds(150));
  if (!answer) return fail(answer.error());
  return detail::take_member(std::move(*answer), label, "run");
}

}  // namespace varnex::task::authored
