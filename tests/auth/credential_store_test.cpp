#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "os/credential_store.hpp"
#include "os/credential_store_memory.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_dir.hpp"

namespace varnex::os {
namespace {

constexpr std::string_view kService = "ai.varnex.desktop.test";
constexpr std::string_view kEntry = "supabase-session";

// What every store must do, run against the in-memory one here and against
// the real keyring below.
void exercise_store(CredentialStore& store) {
  auto missing = store.read(kService, kEntry);
  ASSERT_TRUE(missing) << error_message(missing.error());
  EXPECT_FALSE(*missing);

  const std::string record = R"({"refresh_token":"r-1","email":"ana@example.com","user_id":"u-1"})";
  ASSERT_TRUE(store.write(kService, kEntry, record));
  EXPECT_EQ(store.read(kService, kEntry).value(), record);

  // A write replaces; entries of other names stay apart.
  ASSERT_TRUE(store.write(kService, kEntry, "second"));
  ASSERT_TRUE(store.write(kService, "other-entry", "other"));
  EXPECT_EQ(store.read(kService, kEntry).value(), "second");
  EXPECT_EQ(store.read(kService, "other-entry").value(), "other");

  // Over the size limit: refused, and the failure names no value.
  const std::string huge(kMaxCredentialSecretBytes + 1, 'x');
  auto refused = store.write(kService, kEntry, huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_message(refused.error()).find("xxxx"), std::string::npos);
  EXPECT_EQ(store.read(kService, kEntry).value(), "second");
  ASSERT_TRUE(store.write(kService, kEntry, std::string(kMaxCredentialSecretBytes, 'y')));

  ASSERT_TRUE(store.remove(kService, kEntry));
  EXPECT_FALSE(store.read(kService, kEntry).value());
  EXPECT_EQ(store.read(kService, "other-entry").value(), "other");
  // Removing what is not there is fine.
  EXPECT_TRUE(store.remove(kService, kEntry));
  ASSERT_TRUE(store.remove(kService, "other-entry"));
}

TEST(MemoryCredentialStore, StoresReplacesAndDeletes) {
  MemoryCredentialStore store;
  EXPECT_FALSE(store.persists());
  exercise_store(store);
}

// The real Secret Service: the test runs itself again inside the tests'
// keyring world (a private home, session bus and unlocked gnome-keyring), so
// no real keyring is touched.
TEST(SecretServiceStore, StoresReadsAndDeletesThroughARealKeyring) {
  if (const char* marker = std::getenv("VARNEX_KEYRING_TEST_INSIDE")) {
    std::ofstream(marker) << "started";
    auto store = make_secret_service_store();
    EXPECT_TRUE(store->persists());
    exercise_store(*store);
    return;
  }
  testing_support::TempDir temp;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string helper = testing_support::keyring_session_script();
  const std::string filter = "--gtest_filter=SecretServiceStore.StoresReadsAndDeletesThroughARealKeyring";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("VARNEX_KEYRING_TEST_INSIDE", (temp / "inside-started").c_str(), 1);
    execl("/bin/sh", "sh", helper.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == testing_support::kKeyringSessionUnavailable &&
      !std::filesystem::exists(temp / "inside-started")) {
    VARNEX_SKIP_UNLESS_CI("no keyring could be started (see the keyring session's reason above)");
  }
  ASSERT_TRUE(std::filesystem::exists(temp / "inside-started")) << "the test did not run inside the keyring world";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the keyring run inside the private session failed (see its output above)";
}

}  // namespace
}  // namespace varnex::os
