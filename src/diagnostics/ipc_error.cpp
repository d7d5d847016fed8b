/*
 * Turns an AppError into the JSON reply for the page, after recording it with its extra detail
 * when a log is given.
 */
#include "diagnostics/ipc_error.hpp"

#include <string>

#include "diagnostics/recent_errors.hpp"

namespace varnex {

nlohmann::ordered_json into_ipc_error(AppError error, RecentErrorLog* errors) {
  const std::string_view code = error_code(error.kind());
  std::string text = error_message(error);
  if (errors != nullptr) {
    // The candidate's reply leaves the detail out; the log keeps it.
    errors->record(code, error.log_detail().empty() ? text : text + " (" + error.log_detail() + ")");
  }
  // The text is moved only now, after the log has used it. has_revisions marks the two revision
  // numbers as meaningful only for a conflict.
  IpcErrorPayload payload{
      .code = std::string(code),
      .ref = std::string(error_reference(error.kind())),
      .message = std::move(text),
      .has_revisions = error.kind() == ErrorKind::RevisionConflict,
      .expected_rev = error.expected_rev(),
      .actual_rev = error.actual_rev(),
  };
  return write_ipc_error_payload(payload);
}

}  // namespace varnex
