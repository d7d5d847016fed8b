// The starter download: the task view names the starter's root folder, the
// starter request brings the archive with its SHA-256, and the extraction
// turns it into the project folder that the new record names.
#include <system_error>

#include <fmt/format.h>

#include "task/standard/attempt_id.hpp"
#include "task/standard/standard.hpp"
#include "task/standard/eng_frame.hpp"
#include "platform/platform_client.hpp"
#include "records/task/view.hpp"
#include "files/file_names.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"

namespace varnex::task::standard {
namespace {

constexpr std::string_view kHashHeader = "x-content-sha256";

// A tab or a visible ASCII character (or a blank) in every byte.
bool is_header_text(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

std::optional<std::string> usable_hash(const platform::HttpReply& reply) {
  auto value = reply.header(kHashHeader);
  if (!value || !is_header_text(*value)) return std::nullopt;
  return value;
}

// The shortcut: the record, when its project folder is there.
Result<std::optional<records::EngLocalState>> prepared_record(const EngState& state, std::string_view id) {
  auto project = task::folders::find_task_project(state.dirs, id);
  if (!project) return fail(project.error());
  if (!*project || !task::folders::folder_is_there((*project)->folder)) return std::optional<records::EngLocalState>();
  return std::optional<records::EngLocalState>(std::move((*project)->local));
}

// The archive and its hash text. The head is looked at before the body: a
// length above the limit, or no usable hash, leaves the body unread. A body
// without a declared length stops at the limit too.
Result<std::pair<std::string, std::string>> download_starter(const EngState& state, std::string_view id) {
  auto reply = eng_send_shaped(state, attempt_path(id, "/starter"), [](platform::HttpRequest& request) {
    request.max_body_bytes = kMaxStarterBytes;
    request.on_head = [](const platform::HttpReply& head) {
      if (!head.is_success()) return true;  // the reply check reads the platform's error
      const bool too_long = head.declared_length && *head.declared_length > kMaxStarterBytes;
      return !too_long && usable_hash(head).has_value();
    };
  });
  if (!reply) return fail(reply.error());
  auto checked = eng_check(state, std::move(*reply), "download starter");
  if (!checked) return fail(checked.error());
  auto hash = usable_hash(*checked);
  if (!hash) return fail(AppError::integrity("the platform did not send a hash for the starter, so it was not used"));
  if ((checked->declared_length && *checked->declared_length > kMaxStarterBytes) || checked->body_over_limit) {
    return fail(AppError::integrity("the starter download is larger than expected"));
  }
  if (checked->body_error) {
    const std::string url = platform::platform_base_url() + attempt_path(id, "/starter");
    return fail(AppError::platform(
        fmt::format("starter download interrupted: {}", without_address(*checked->body_error, url))));
  }
  return std::pair{std::move(checked->body), std::move(*hash)};
}

}  // namespace

Result<records::EngLocalState> eng_prepare_workspace(EngState& state, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  auto prepared = prepared_record(state, *id);
  if (!prepared) return fail(prepared.error());
  if (*prepared) return std::move(**prepared);

  auto envelope = eng_get_json<records::ViewEnvelope>(state, attempt_path(*id), "load task");
  if (!envelope) return fail(envelope.error());
  const std::string& root = envelope->view.scenario.starterRoot;
  auto project = state.dirs.task_project_dir(*id, root);
  if (!project) return fail(project.error());
  if (!project->has_parent_path()) return fail(AppError::path_escape());

  auto starter = download_starter(state, *id);
  if (!starter) return fail(starter.error());
  auto files =
      extract_starter(starter->first, starter->second, root, project->parent_path(), state.before_starter_step);
  if (!files) return fail(files.error());

  records::EngLocalState record{
      .attemptId = *id,
      .projectDir = utf8_lossy(project->string()),
      .starterRoot = root,
      .starterSha256 = ascii_lowered(starter->second),
      .materializedAt = rfc3339(state.clock),
      .starterFiles = std::move(*files),
      .lastPackage = std::nullopt,
      .receipt = std::nullopt,
  };
  std::lock_guard hold(state.record_locks.for_task(*id));
  if (auto written = write_eng_local_state(state, record); !written) return fail(written.error());
  return record;
}

}  // namespace varnex::task::standard
