// fake-platform: the loopback platform of the tests as a program, for
// scripted end-to-end checks.
//
//   fake-platform [--port N] [--routes FILE] [--requests FILE]
//
// Prints its base address ("http://127.0.0.1:PORT") on one line once it
// listens, then serves until SIGINT or SIGTERM. --requests appends one JSON
// line per request as it arrives.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "fake_platform/fake_platform.hpp"

namespace {

int usage(const char* why) {
  std::cerr << "fake-platform: " << why << "\nusage: fake-platform [--port N] [--routes FILE] [--requests FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string routes_path;
  std::string requests_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
    const std::string value = argv[++i];
    if (arg == "--port") {
      try {
        port = std::stoi(value);
      } catch (const std::exception&) {
        return usage("--port needs a number");
      }
    } else if (arg == "--routes") {
      routes_path = value;
    } else if (arg == "--requests") {
      requests_path = value;
    } else {
      return usage(("unknown option " + arg).c_str());
    }
  }

  // Block the stop signals before any server thread starts, so only
  // sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::ofstream requests_log;
  std::mutex log_mutex;
  if (!requests_path.empty()) {
    requests_log.open(requests_path, std::ios::app);
    if (!requests_log) return usage(("cannot open " + requests_path).c_str());
  }

  try {
    varnex::fake::FakePlatformOptions options;
    options.port = port;
    if (requests_log.is_open()) {
      options.on_request = [&](const varnex::fake::RecordedRequest& r) {
        std::lock_guard lock(log_mutex);
        requests_log << varnex::fake::request_to_json_line(r) << '\n' << std::flush;
      };
    }
    varnex::fake::FakePlatform server(std::move(options));
    if (!routes_path.empty()) {
      std::ifstream in(routes_path, std::ios::binary);
      if (!in) return usage(("cannot read " + routes_path).c_str());
      std::stringstream text;
      text << in.rdbuf();
      varnex::fake::load_routes(server, text.str());
    }
    std::cout << server.base_url() << std::endl;

    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "fake-platform: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
