/*
 * Turns an AppError into what is shown or sent: code, support reference, message and JSON reply.
 * Code and reference come from two tables indexed by the kind's number, while the message is
 * worded kind by kind from the error's payload. System failures enter through the two io
 * functions, which make an Io error from an errno value or an error_code.
 */
#include "error/app_error.hpp"

#include <array>
#include <cstring>
#include <fmt/chrono.h>
#include <fmt/format.h>


namespace varnex {
namespace {

// In the order of ErrorKind, as is the table below: PathEscape has the value 2 and so gets
// "path_escape" and "VARNEX-E1003". A new kind needs its entry at the same place in both; one left
// out at the end would still compile, as an empty text.
constexpr std::array<std::string_view, kErrorKindCount> kCodes = {
    "no_session",      "already_submitted", "path_escape",     "integrity_error",
    "not_found",       "revision_conflict", "platform_error",  "auth_required",
    "execution_error", "io_error",          "session_locked",  "version_blocked",
};

constexpr std::array<std::string_view, kErrorKindCount> kReferences = {
    "VARNEX-E1001", "VARNEX-E1002", "VARNEX-E1003", "VARNEX-E1004",
    "VARNEX-E1005", "VARNEX-E1006", "VARNEX-E1007", "VARNEX-E1008",
    "VARNEX-E1009", "VARNEX-E1010", "VARNEX-E1011", "VARNEX-E1012",
};

std::size_t position(ErrorKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

std::string_view error_code(ErrorKind kind) { return kCodes[position(kind)]; }
std::string_view error_reference(ErrorKind kind) { return kReferences[position(kind)]; }

std::string_view reference_for_code(std::string_view code) {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    // One index serves both tables: "io_error" is found at 9 and gives "VARNEX-E1010".
    if (kCodes[i] == code) return kReferences[i];
  }
  return "VARNEX-E1000";
}

std::string error_message(const AppError& e) {
  switch (e.kind()) {
    case ErrorKind::NoSession: return "no active session";
    case ErrorKind::AlreadySubmitted: return "session already submitted";
    case ErrorKind::PathEscape: return "path escapes the workspace";
    case ErrorKind::Integrity: return "assignment integrity check failed: " + e.text();
    case ErrorKind::NotFound: return "file not found: " + e.text();
    case ErrorKind::RevisionConflict:
      return fmt::format("revision conflict: expected rev {}, server rev {}", e.expected_rev(), e.actual_rev());
    case ErrorKind::Platform: return "platform error: " + e.text();
    case ErrorKind::Auth: return "authentication required: " + e.text();
    case ErrorKind::Execution: return "execution error: " + e.text();
    case ErrorKind::Io: return "io error: " + e.text();
    case ErrorKind::SessionLocked:
      return fmt::format(
          "this assignment is already open in another Varnex window on this computer (process {}); close it there first",
          e.pid());
    case ErrorKind::VersionBlocked:
      return fmt::format(
          "this app version ({}) is below the minimum supported by the platform ({}); update Varnex to continue",
          e.text(), e.minimum_version());
  }
  // Reached only by a value outside the enum.
  return {};
}

AppError io_error_to_app_error(const std::error_code& ec) {
  // Here both categories carry errno values; the numbers of other categories mean something else,
  // so those errors keep only their message.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return io_error_from_errno(ec.value());
  }
  return AppError::io(ec.message());
}

AppError io_error_from_errno(int err) {
  char buf[256];
  // GNU strerror_r returns the message pointer (possibly static, possibly buf).
  const char* msg = strerror_r(err, buf, sizeof buf);
  // Formatted while buf is alive, since msg may point into it; ENOENT gives "No such file or
  // directory (os error 2)".
  return AppError::io(fmt::format("{} (os error {})", msg, err));
}

nlohmann::ordered_json write_ipc_error_payload(const IpcErrorPayload& p) {
  // Members in their reply order; the revisions are left out, not null,
  // for every kind but a revision conflict.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = p.code;
  out["ref"] = p.ref;
  out["message"] = p.message;
  // The flag decides, not the numbers, so a revision of 0 is still sent.
  if (p.has_revisions) {
    out["expected_rev"] = p.expected_rev;
    out["actual_rev"] = p.actual_rev;
  }
  return out;
}


}  // namespace varnex
