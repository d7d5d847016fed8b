/*
 * Checks how a sign-in is restored from the credential store, how a failed write is logged, how
 * the status is written as JSON, what signing out does, and that time arithmetic saturates. The
 * tests that touch the store put a record or a fault into a MemoryCredentialStore, build an
 * AuthContext over it and look at the session, the log or the events recorded by the app handle.
 * They share one fixed clock, one configuration and one error log; a test that counts log entries
 * makes its own log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/auth.hpp"
#include "diagnostics/recent_errors.hpp"
#include "fake_platform/auth_routes.hpp"
#include "command/recording_app_handle.hpp"
#include "os/credential_store_memory.hpp"

namespace varnex::auth {
namespace {

// Nothing here reads the configuration; the context holds one all the same.
config::DesktopConfigCache config;

const ManualClock& test_clock() {
  // A function-local static is built on first use, so the clock is ready when errors, a
  // namespace-scope object, is initialized with it before main.
  static const ManualClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
  return clock;
}

RecentErrorLog errors{test_clock()};

struct RestoreCase {
  std::optional<std::string> stored;  // none: nothing stored
  AuthStatus expected;
  std::optional<std::string> user_id;
};

TEST(StoredSignIn, StartUpReadsWhatTheKeyringHolds) {
  // Accepted are an object with its keys in any order and unknown keys beside them, and an array
  // of refresh token, email and user id. An empty email still signs in. An empty refresh token, a
  // missing or null member, a repeated key, text that is not JSON and a byte that is not UTF-8
  // each leave the user signed out.
  const std::vector<RestoreCase> cases = {
      {std::nullopt, AuthStatus{}, std::nullopt},
      {R"({"refresh_token":"r","email":"ana@example.com","user_id":"u1"})", {true, "ana@example.com", std::nullopt}, "u1"},
      {R"(["r","ana@example.com","u1"])", {true, "ana@example.com", std::nullopt}, "u1"},
      {R"({"user_id":"u1","email":"","refresh_token":"r","extra":[1,{"x":null}]})", {true, "", std::nullopt}, "u1"},
      {R"({"refresh_token":"","email":"a","user_id":"u1"})", AuthStatus{}, std::nullopt},
      {R"(["r","ana@example.com"])", AuthStatus{}, std::nullopt},
      {R"({"refresh_token":"r","email":null,"user_id":"u1"})", AuthStatus{}, std::nullopt},
      {R"({"refresh_token":"r","refresh_token":"s","email":"a","user_id":"u1"})", AuthStatus{}, std::nullopt},
      {"not json", AuthStatus{}, std::nullopt},
      {"{\"refresh_token\":\"r\xff\",\"email\":\"a\",\"user_id\":\"u\"}", AuthStatus{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new store for each case keeps one record from showing up in the next, above all in the
    // case with nothing stored.
    auto store = std::make_shared<os::MemoryCredentialStore>();
    if (c.stored) {
      ASSERT_TRUE(store->write(kCredentialService, kCredentialEntry, *c.stored));
    }
    AuthContext context(store, test_clock(), config, errors);
    EXPECT_EQ(auth_session(context), c.expected) << c.stored.value_or("<nothing>");
    EXPECT_EQ(current_user_id(context), c.user_id) << c.stored.value_or("<nothing>");
  }
}

TEST(StoredSignIn, AnUnreadableKeyringStartsSignedOut) {
  auto store = std::make_shared<os::MemoryCredentialStore>();
  // The record is valid and written before reads start to fail, so the signed-out result comes
  // from the failing read and not from an empty store.
  ASSERT_TRUE(store->write(kCredentialService, kCredentialEntry, fake::keychain_json("r", "a", "u")));
  store->fail_reads(true);
  AuthContext context(store, test_clock(), config, errors);
  EXPECT_EQ(auth_session(context), AuthStatus{});
}

TEST(StoredSignIn, AFailedWriteIsLoggedAndTheSignInLastsForTheProcess) {
  auto store = std::make_shared<os::MemoryCredentialStore>();
  store->fail_writes(true);
  // A log of its own, because the exact count below would be upset by entries other tests leave in
  // the shared one.
  RecentErrorLog logged{test_clock()};
  AuthContext context(store, test_clock(), config, logged);
  store_keychain_record(context, AuthSession{.access_token = "a", .refresh_token = "r", .email = "e", .user_id = "u"});
  const auto log = logged.snapshot();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.back().code, "auth_required");
  EXPECT_EQ(log.back().ref, "VARNEX-E1008");
  EXPECT_EQ(log.back().message, "could not store the sign-in in the OS credential store; it lasts until the app closes");
}

TEST(AuthStatusJson, AllThreeKeysAlwaysInOrder) {
  EXPECT_EQ(write_auth_status(AuthStatus{}), R"({"signed_in":false,"email":null,"expires_at":null})");
  // An empty email is written as "" and a missing one as null, so the page can tell a signed-in
  // user without an email from nobody signed in.
  EXPECT_EQ(write_auth_status({true, "", std::nullopt}), R"({"signed_in":true,"email":"","expires_at":null})");
  EXPECT_EQ(write_auth_status({true, "a\"b", -7}), R"({"signed_in":true,"email":"a\"b","expires_at":-7})");
}

TEST(SignOut, EachOwnerTakesAwayOnlyItsOwnHook) {
  // Two owners (two cores in one process): the one that goes first must not
  // take the other's hook with it.
  AuthContext context(std::make_shared<os::MemoryCredentialStore>(), test_clock(), config, errors);
  // Declared before the hooks, which capture it by reference and so must not outlive it.
  std::vector<std::string> ran;
  SignOutHook kept(context, [&] { ran.push_back("kept"); });
  {
    // This hook is destroyed at the end of the block, before the sign-out, so "gone" must not
    // appear. The other two were registered before and after it and are expected to run in that
    // order.
    SignOutHook gone(context, [&] { ran.push_back("gone"); });
  }
  SignOutHook later(context, [&] { ran.push_back("later"); });
  RecordingAppHandle app;
  auth_sign_out(context, app);
  EXPECT_EQ(ran, (std::vector<std::string>{"kept", "later"}));
}

TEST(SignOut, DropsEverythingDeletesTheRecordRunsTheHookAndTellsThePage) {
  auto store = std::make_shared<os::MemoryCredentialStore>();
  ASSERT_TRUE(store->write(kCredentialService, kCredentialEntry, fake::keychain_json("r", "a@example.com", "u")));
  AuthContext context(store, test_clock(), config, errors);
  int hook_runs = 0;
  SignOutHook hook(context, [&] {
    ++hook_runs;
    // The sign-in is gone before the rest of the process is reset.
    EXPECT_FALSE(current_user_id(context));
  });
  // Without a session to begin with, the signed-out checks further down would hold even if signing
  // out did nothing.
  ASSERT_TRUE(auth_session(context).signed_in);

  RecordingAppHandle app;
  auth_sign_out(context, app);
  EXPECT_EQ(hook_runs, 1);
  EXPECT_EQ(auth_session(context), AuthStatus{});
  EXPECT_FALSE(current_user_id(context));
  // value() requires the read itself to succeed; the optional inside it must then be empty, which
  // shows the record was deleted.
  EXPECT_FALSE(store->read(kCredentialService, kCredentialEntry).value());
  const auto events = app.recorded_events().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "auth-changed");
  EXPECT_EQ(events[0].payload_json, R"({"signed_in":false,"email":null,"expires_at":null})");

  // Signing out with nothing at all still succeeds and tells the page.
  auth_sign_out(context, app);
  // The handle keeps the first event, so two in total means the second sign-out sent one more.
  EXPECT_EQ(app.recorded_events().named("auth-changed").size(), 2u);
}

TEST(SaturatingTime, NeverOverflows) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(saturating_add(max, 1), max);
  EXPECT_EQ(saturating_add(min, -1), min);
  EXPECT_EQ(saturating_add(5, -7), -2);
  EXPECT_EQ(saturating_sub(min, 60), min);
  // Subtracting a negative number can overflow upward, so subtraction has to saturate at both
  // ends, as addition does.
  EXPECT_EQ(saturating_sub(max, -1), max);
  EXPECT_EQ(saturating_sub(100, 60), 40);
}

}  // namespace
}  // namespace varnex::auth
