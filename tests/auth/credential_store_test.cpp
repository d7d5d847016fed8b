#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "os/credential_store.hpp"
#include "os/credential_store_memory.hpp"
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

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path dir(std::string(rest.substr(0, colon)));
    if (::access((dir / program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// The real Secret Service: gnome-keyring on a private D-Bus session that
// this test starts, with its own home folder so no real keyring is touched.
// The test runs itself again inside that session.
TEST(SecretServiceStore, StoresReadsAndDeletesThroughARealKeyring) {
  if (const char* marker = std::getenv("VARNEX_KEYRING_TEST_INSIDE")) {
    std::ofstream(marker) << "started";
    auto store = make_secret_service_store();
    EXPECT_TRUE(store->persists());
    exercise_store(*store);
    return;
  }
  for (const char* program : {"dbus-run-session", "gnome-keyring-daemon"}) {
    if (!on_path(program)) GTEST_SKIP() << program << " is not installed, so no Secret Service can be started";
  }
  testing_support::TempDir home;
  std::filesystem::permissions(home.path(), std::filesystem::perms::owner_all);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string script =
      "echo -n test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77; "
      "exec \"$0\" --gtest_filter=SecretServiceStore.StoresReadsAndDeletesThroughARealKeyring";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("VARNEX_KEYRING_TEST_INSIDE", (home / "inside-started").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script.c_str(), self.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "gnome-keyring-daemon could not start on a private session";
  if (!std::filesystem::exists(home / "inside-started")) {
    GTEST_SKIP() << "no private D-Bus session could be started (dbus-run-session exited with "
                 << WEXITSTATUS(status) << ")";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the keyring run inside the private session failed (see its output above)";
}

}  // namespace
}  // namespace varnex::os
