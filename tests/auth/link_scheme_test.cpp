#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <fstream>
#include <sstream>

#include "fake_platform/auth_routes.hpp"
#include "os/opener_scheme.hpp"
#include "support/temp_dir.hpp"

namespace varnex::os {
namespace {

// A file that does not exist reads as empty text, which the launch test relies on while it waits.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns the command's standard output without trailing newlines, or an empty string if it could
// not be started.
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

// A program that writes its own path and arguments to `out`.
std::filesystem::path program(const std::filesystem::path& path, const std::filesystem::path& out) {
  std::filesystem::create_directories(path.parent_path());
  // Single quotes keep the shell from reading anything in the output path, so that path must not
  // contain one itself. $0 shows the path the script was started by, and $* its arguments.
  std::ofstream(path) << "#!/bin/sh\nprintf '%s %s\\n' \"$0\" \"$*\" > '" << out.string() << "'\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST(LinkScheme, EntryQuotesTheProgramPathForTheExecKey) {
  // Two layers of escaping meet here. Inside quotes a dollar becomes \$, and the entry's own
  // string rules double that backslash, giving \\$; one backslash ends up as four. A percent sign
  // is doubled, and such a path is started through sh, which receives it as $0. An equals sign
  // alone needs none of this.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/varnex/varnex", R"(Exec="/opt/varnex/varnex" %u)"},
      {"/opt/my apps/var$nex", R"(Exec="/opt/my apps/var\\$nex" %u)"},
      {"/opt/100%/x\"y", R"(Exec=/bin/sh -c "exec \\"\\$0\\" \\"\\$@\\"" "/opt/100%%/x\\"y" %u)"},
      {"/opt/a=b%c/varnex", R"(Exec=/bin/sh -c "exec \\"\\$0\\" \\"\\$@\\"" "/opt/a=b%%c/varnex" %u)"},
      {"/opt/a=b/varnex", R"(Exec="/opt/a=b/varnex" %u)"},
      {"/opt/a\\b", R"(Exec="/opt/a\\\\b" %u)"},
  };
  for (const auto& [path, exec] : cases) {
    const std::string entry = scheme_handler_entry(path);
    // The newlines on both sides make the match cover the whole line, not a part of it.
    EXPECT_NE(entry.find("\n" + exec + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/varnex;\n"), std::string::npos);
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n"));
  }
}

TEST(LinkScheme, RegistersTheEntryAndMakesItTheDefaultHandler) {
  testing_support::TempDir home;
  fake::ScopedEnv env;
  env.set("XDG_DATA_HOME", (home / "data").string()).set("XDG_CONFIG_HOME", (home / "config").string());
  // xdg-mime chooses how to query by the running desktop, so these are cleared to get the same
  // behaviour on any machine.
  env.set("XDG_CURRENT_DESKTOP", std::nullopt).set("DE", std::nullopt);

  const auto first = program(home / "opt/varnex/varnex", home / "ran.txt");
  const auto second = program(home / "opt/other/varnex", home / "ran.txt");
  auto registered = register_link_scheme(first);
  ASSERT_TRUE(registered) << registered.error();
  const auto entry = home / "data" / "applications" / std::string(kSchemeHandlerEntry);
  EXPECT_EQ(read_all(entry), scheme_handler_entry(first));
  EXPECT_EQ(run_output("xdg-mime query default x-scheme-handler/varnex"), kSchemeHandlerEntry);

  // Registering again (every sign-in does) rewrites the same entry.
  ASSERT_TRUE(register_link_scheme(second));
  EXPECT_EQ(read_all(entry), scheme_handler_entry(second));
}

// The entry must work through the desktop's own reader: GLib loads it and a
// link launched through it reaches the program at its real path.
TEST(LinkScheme, ProgramPathsWithSpecialCharactersLaunchThroughTheEntry) {
  for (const char* folder : {"plain", "100%", "my apps", "a$b`c", "quote\"d", "back\\slash", "50%%off", "a=b",
                             "a=b%c", "x=1 %u 'q' \"$HOME\""}) {
    SCOPED_TRACE(folder);
    testing_support::TempDir home;
    fake::ScopedEnv env;
    env.set("XDG_DATA_HOME", (home / "data").string()).set("XDG_CONFIG_HOME", (home / "config").string());
    env.set("XDG_CURRENT_DESKTOP", std::nullopt).set("DE", std::nullopt);
    const auto ran = home / "ran.txt";
    const auto exe = program(home / folder / "varnex", ran);
    auto registered = register_link_scheme(exe);
    ASSERT_TRUE(registered) << registered.error();

    const auto entry = home / "data" / "applications" / std::string(kSchemeHandlerEntry);
    // GLib returns null for an entry it cannot load, so this already tests the written Exec line.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr) << read_all(entry);
    // The list stores plain pointers and g_list_free releases just the nodes, so the literal is
    // neither changed nor freed.
    GList* uris = g_list_append(nullptr, const_cast<char*>("varnex://assignment/a1"));
    GError* error = nullptr;
    EXPECT_TRUE(g_app_info_launch_uris(G_APP_INFO(info), uris, nullptr, &error)) << (error ? error->message : "");
    if (error != nullptr) g_error_free(error);
    g_list_free(uris);
    g_object_unref(info);
    // The launch returns before the script has written its line, so this polls for up to 100 times
    // 50 ms, five seconds.
    for (int i = 0; i < 100 && read_all(ran).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_all(ran), exe.string() + " varnex://assignment/a1\n");
  }
}

TEST(LinkScheme, RefusesAProgramPathItCannotWriteSafely) {
  testing_support::TempDir home;
  fake::ScopedEnv env("XDG_DATA_HOME", (home / "data").string());
  EXPECT_FALSE(register_link_scheme("relative/varnex"));
  // The newline would end the Exec line and let the rest of the path add a key of its own to the
  // entry.
  EXPECT_FALSE(register_link_scheme("/opt/a\nExec=evil"));
  EXPECT_FALSE(std::filesystem::exists(home / "data" / "applications" / std::string(kSchemeHandlerEntry)));
}

TEST(LinkScheme, TestProgramsAreNotTakenForAnInstalledPackage) {
  // Registration refuses relative paths, so the program's own path has to be absolute.
  EXPECT_TRUE(own_executable().is_absolute());
  EXPECT_FALSE(installed_by_system_package());
}

}  // namespace
}  // namespace varnex::os
