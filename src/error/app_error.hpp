// The program error: every failure in the core is one AppError value.
// Bodies return Result<T>; nothing is thrown across a command's boundary.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace varnex {

enum class ErrorKind : std::uint8_t {
  NoSession,
  AlreadySubmitted,
  PathEscape,
  Integrity,
  NotFound,
  RevisionConflict,
  Platform,
  Auth,
  Execution,
  Io,
  SessionLocked,
  VersionBlocked,
};

inline constexpr int kErrorKindCount = 12;

class AppError {
 public:
  static AppError no_session() { return AppError(ErrorKind::NoSession); }
  static AppError already_submitted() { return AppError(ErrorKind::AlreadySubmitted); }
  static AppError path_escape() { return AppError(ErrorKind::PathEscape); }
  static AppError integrity(std::string text) { return AppError(ErrorKind::Integrity, std::move(text)); }
  static AppError not_found(std::string text) { return AppError(ErrorKind::NotFound, std::move(text)); }
  static AppError revision_conflict(std::uint64_t expected, std::uint64_t actual) {
    AppError e(ErrorKind::RevisionConflict);
    e.expected_ = expected;
    e.actual_ = actual;
    return e;
  }
  static AppError platform(std::string text) { return AppError(ErrorKind::Platform, std::move(text)); }
  static AppError auth(std::string text) { return AppError(ErrorKind::Auth, std::move(text)); }
  static AppError execution(std::string text) { return AppError(ErrorKind::Execution, std::move(text)); }
  static AppError io(std::string text) { return AppError(ErrorKind::Io, std::move(text)); }
  static AppError session_locked(std::uint32_t pid) {
    AppError e(ErrorKind::SessionLocked);
    e.pid_ = pid;
    return e;
  }
  static AppError version_blocked(std::string current, std::string minimum) {
    AppError e(ErrorKind::VersionBlocked, std::move(current));
    e.second_text_ = std::move(minimum);
    return e;
  }

  // Execution with the one text the candidate is shown for a fault of the
  // client itself (an exception where none was expected); what it was, an
  // exception's text and where it stopped, is `log_detail`, kept for the
  // recent-error log only.
  static AppError internal_fault(std::string log_detail) {
    AppError e(ErrorKind::Execution, std::string(kInternalFaultText));
    e.log_detail_ = std::move(log_detail);
    return e;
  }
  static constexpr std::string_view kInternalFaultText =
      "this step stopped on a fault in Varnex; try again, and if it happens again, tell us through Report a bug";

  ErrorKind kind() const { return kind_; }
  // The payload text of Integrity, NotFound, Platform, Auth, Execution, Io;
  // the current version of VersionBlocked.
  const std::string& text() const { return text_; }
  // The minimum version of VersionBlocked.
  const std::string& minimum_version() const { return second_text_; }
  std::uint64_t expected_rev() const { return expected_; }
  std::uint64_t actual_rev() const { return actual_; }
  std::uint32_t pid() const { return pid_; }
  // What the recent-error log keeps beside the message; empty for most.
  const std::string& log_detail() const { return log_detail_; }

  bool operator==(const AppError&) const = default;

 private:
  explicit AppError(ErrorKind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  ErrorKind kind_;
  std::string text_;
  std::string second_text_;
  std::uint64_t expected_ = 0;
  std::uint64_t actual_ = 0;
  std::uint32_t pid_ = 0;
  std::string log_detail_;
};

template <typename T>
using Result = std::expected<T, AppError>;

// Shorthand for returning a failure: `return fail(AppError::io(...));`
inline std::unexpected<AppError> fail(AppError e) { return std::unexpected<AppError>(std::move(e)); }

// The kind's snake_case code ("no_session", …) and support reference
// ("VARNEX-E1001", …).
std::string_view error_code(ErrorKind kind);
std::string_view error_reference(ErrorKind kind);
// The reference of a code text; "VARNEX-E1000" for any text that is not one
// of the twelve codes.
std::string_view reference_for_code(std::string_view code);

// The kind's text with its payload filled in.
std::string error_message(const AppError& error);

// Io with the system's message followed by " (os error N)".
AppError io_error_to_app_error(const std::error_code& ec);
AppError io_error_from_errno(int err);

// The error reply object {code, ref, message[, expected_rev, actual_rev]}.
struct IpcErrorPayload {
  std::string code;
  std::string ref;
  std::string message;
  bool has_revisions = false;
  std::uint64_t expected_rev = 0;
  std::uint64_t actual_rev = 0;
};
nlohmann::ordered_json write_ipc_error_payload(const IpcErrorPayload& payload);

}  // namespace varnex
