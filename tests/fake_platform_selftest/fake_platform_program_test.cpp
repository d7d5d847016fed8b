// The fake-platform program as a scripted end-to-end check would use it.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// libcurl takes any count other than the one it passed in as a write error and ends the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// The status stays 0 when the transfer fails, so a failed connection can't look like an HTTP
// answer.
std::pair<long, std::string> http_get(const std::string& url, const char* header) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_slist* headers = curl_slist_append(nullptr, header);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return {status, body};
}

// The child's standard output is a pipe, and its first line tells the test which address to call.
TEST(FakePlatformProgram, PrintsItsAddressServesRouteFileAndLogsRequests) {
  varnex::testing_support::TempDir dir;
  const fs::path routes = dir.path() / "routes.json";
  const fs::path log = dir.path() / "requests.jsonl";
  std::ofstream(routes) << R"({"routes":[{"method":"GET","path":"/api/desktop/config",
      "replies":[{"status":200,"json":{"supabaseUrl":"x"}}]}]})";

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string program = std::string(VARNEX_BINARY_DIR) + "/fake-platform";
  // These strings must outlive the spawn, because argv only points into them.
  const std::string routes_arg = routes.string();
  const std::string log_arg = log.string();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--port"),
                             const_cast<char*>("0"),             const_cast<char*>("--routes"),
                             const_cast<char*>(routes_arg.c_str()), const_cast<char*>("--requests"),
                             const_cast<char*>(log_arg.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The child now holds the only write end. If it exits without printing, fgets sees the end of
  // the pipe; with this copy open it would wait forever.
  close(out[1]);

  FILE* from_child = fdopen(out[0], "r");
  char line[256] = {};
  const bool got_line = fgets(line, sizeof line, from_child) != nullptr;
  // This closes out[0] as well, since the stream owns the descriptor.
  fclose(from_child);
  std::string address = line;
  if (!address.empty() && address.back() == '\n') address.pop_back();

  std::pair<long, std::string> config, missing;
  // Without an address there is nothing to ask, but the child must still be stopped below.
  if (got_line) {
    config = http_get(address + "/api/desktop/config?v=1", "X-Probe: 1");
    missing = http_get(address + "/nothing", "X-Probe: 2");
  }
  // The child is ended and reaped before any further ASSERT, which would return early and leave it
  // running. It also means the log is read only after the program has finished.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);

  ASSERT_TRUE(got_line);
  EXPECT_TRUE(address.starts_with("http://127.0.0.1:")) << address;
  EXPECT_EQ(config.first, 200);
  EXPECT_EQ(config.second, R"({"supabaseUrl":"x"})");
  EXPECT_EQ(missing.first, 404);
  // A plain death by SIGTERM would fail WIFEXITED, so the program has to catch the signal and exit
  // with 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::ifstream in(log);
  std::vector<nlohmann::json> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(nlohmann::json::parse(l));
  // The request that got 404 is logged like the one that was served.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["method"], "GET");
  EXPECT_EQ(lines[0]["target"], "/api/desktop/config?v=1");
  EXPECT_EQ(lines[1]["target"], "/nothing");
  // libcurl adds headers of its own, so the pair is searched for rather than the whole list
  // compared.
  EXPECT_TRUE(std::find(lines[1]["headers"].begin(), lines[1]["headers"].end(),
                        nlohmann::json::array({"X-Probe", "2"})) != lines[1]["headers"].end());
}

}  // namespace
