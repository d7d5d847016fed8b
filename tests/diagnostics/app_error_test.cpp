/*
 * Checks the JSON that an AppError becomes when it is sent as a reply, with its code, reference
 * and message, and that the same conversion enters the error in a recent-errors log when one is
 * given. The expected texts are written out in full, so changed wording, numbering or member order
 * fails here. The last case covers the way from a system error code to such an error.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "diagnostics/ipc_error.hpp"
#include "error/app_error.hpp"
#include "diagnostics/recent_errors.hpp"

namespace varnex {
namespace {

struct ReplyCase {
  AppError error;
  std::string expected_json;
};

TEST(AppErrorReply, EveryKindWritesCodeRefMessageAndRevisionsOnlyForConflicts) {
  // The two revisions appear as extra members for the conflict alone, in the order expected, then
  // actual: 4 and 7 give "expected_rev":4,"actual_rev":7. An empty detail, as with auth(""),
  // leaves the message ending in a colon and a blank.
  const std::vector<ReplyCase> cases = {
      {AppError::no_session(), R"({"code":"no_session","ref":"VARNEX-E1001","message":"no active session"})"},
      {AppError::already_submitted(),
       R"({"code":"already_submitted","ref":"VARNEX-E1002","message":"session already submitted"})"},
      {AppError::path_escape(), R"({"code":"path_escape","ref":"VARNEX-E1003","message":"path escapes the workspace"})"},
      {AppError::integrity("x"),
       R"({"code":"integrity_error","ref":"VARNEX-E1004","message":"assignment integrity check failed: x"})"},
      {AppError::not_found("a.txt"), R"({"code":"not_found","ref":"VARNEX-E1005","message":"file not found: a.txt"})"},
      {AppError::revision_conflict(4, 7),
       R"({"code":"revision_conflict","ref":"VARNEX-E1006","message":"revision conflict: expected rev 4, server rev 7","expected_rev":4,"actual_rev":7})"},
      {AppError::platform("load task: HTTP 500"),
       R"({"code":"platform_error","ref":"VARNEX-E1007","message":"platform error: load task: HTTP 500"})"},
      {AppError::auth(""), R"({"code":"auth_required","ref":"VARNEX-E1008","message":"authentication required: "})"},
      {AppError::execution("boom"), R"({"code":"execution_error","ref":"VARNEX-E1009","message":"execution error: boom"})"},
      {AppError::io("disk"), R"({"code":"io_error","ref":"VARNEX-E1010","message":"io error: disk"})"},
      {AppError::session_locked(4242),
       R"({"code":"session_locked","ref":"VARNEX-E1011","message":"this assignment is already open in another Varnex window on this computer (process 4242); close it there first"})"},
      {AppError::version_blocked("0.2.1", "0.3.0"),
       R"({"code":"version_blocked","ref":"VARNEX-E1012","message":"this app version (0.2.1) is below the minimum supported by the platform (0.3.0); update Varnex to continue"})"},
  };
  // Ties the table to the number of kinds, so a new kind cannot be added without a row here.
  ASSERT_EQ(cases.size(), static_cast<std::size_t>(kErrorKindCount));
  for (const auto& c : cases) {
    // A null log is allowed and means the reply is built without being recorded.
    EXPECT_EQ(into_ipc_error(c.error, nullptr).dump(), c.expected_json);
  }
}

TEST(AppErrorReply, EveryReplyIsRecordedWithItsReference) {
  SystemClock clock;
  RecentErrorLog recent{clock};
  into_ipc_error(AppError::not_found("recorded.txt"), &recent);
  const auto log = recent.snapshot();
  ASSERT_FALSE(log.empty());
  // The entry carries the same code, reference and message as the reply, so a reference quoted by
  // a user can be found in the log.
  EXPECT_EQ(log.back().code, "not_found");
  EXPECT_EQ(log.back().ref, "VARNEX-E1005");
  EXPECT_EQ(log.back().message, "file not found: recorded.txt");
}

TEST(AppErrorIo, OsErrorCarriesSystemMessageAndNumber) {
  // ENOENT is 2 on Linux, which is the number at the end of the text; the words before it come
  // from the system category.
  const AppError e = io_error_to_app_error(std::error_code(ENOENT, std::system_category()));
  EXPECT_EQ(error_message(e), "io error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace varnex
