#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "fake_platform/auth_routes.hpp"
#include "os/opener_scheme.hpp"
#include "support/temp_dir.hpp"

namespace varnex::os {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    ::pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(LinkScheme, EntryQuotesTheProgramPathForTheExecKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/varnex/varnex", R"(Exec="/opt/varnex/varnex" %u)"},
      {"/opt/my apps/var$nex", R"(Exec="/opt/my apps/var\\$nex" %u)"},
      {"/opt/100%/x\"y", R"(Exec="/opt/100%%/x\\"y" %u)"},
      {"/opt/a\\b", R"(Exec="/opt/a\\\\b" %u)"},
  };
  for (const auto& [path, exec] : cases) {
    const std::string entry = scheme_handler_entry(path);
    EXPECT_NE(entry.find("\n" + exec + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/varnex;\n"), std::string::npos);
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n"));
  }
}

TEST(LinkScheme, RegistersTheEntryAndMakesItTheDefaultHandler) {
  testing_support::TempDir home;
  fake::ScopedEnv env;
  env.set("XDG_DATA_HOME", (home / "data").string()).set("XDG_CONFIG_HOME", (home / "config").string());
  env.set("XDG_CURRENT_DESKTOP", std::nullopt).set("DE", std::nullopt);

  auto registered = register_link_scheme("/opt/varnex/varnex");
  ASSERT_TRUE(registered) << registered.error();
  const auto entry = home / "data" / "applications" / std::string(kSchemeHandlerEntry);
  EXPECT_EQ(read_all(entry), scheme_handler_entry("/opt/varnex/varnex"));
  EXPECT_EQ(run_output("xdg-mime query default x-scheme-handler/varnex"), kSchemeHandlerEntry);

  // Registering again (every sign-in does) rewrites the same entry.
  ASSERT_TRUE(register_link_scheme("/opt/other/varnex"));
  EXPECT_EQ(read_all(entry), scheme_handler_entry("/opt/other/varnex"));
}

TEST(LinkScheme, RefusesAProgramPathItCannotWriteSafely) {
  testing_support::TempDir home;
  fake::ScopedEnv env("XDG_DATA_HOME", (home / "data").string());
  EXPECT_FALSE(register_link_scheme("relative/varnex"));
  EXPECT_FALSE(register_link_scheme("/opt/a\nExec=evil"));
  EXPECT_FALSE(std::filesystem::exists(home / "data" / "applications" / std::string(kSchemeHandlerEntry)));
}

TEST(LinkScheme, TestProgramsAreNotTakenForAnInstalledPackage) {
  EXPECT_TRUE(own_executable().is_absolute());
  EXPECT_FALSE(installed_by_system_package());
}

}  // namespace
}  // namespace varnex::os
