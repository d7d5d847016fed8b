// The desktop client's entry.
#include <optional>
#include <string>
#include <vector>

#include "main/fatal_stop.hpp"
#include "main/heap_arenas.hpp"
#include "shell/rendering/painting.hpp"
#include "shell/shell_app.hpp"

int main(int argc, char** argv) {
  varnex::limit_heap_arenas();
  // Before any thread or web view: the web process inherits the choice.
  varnex::shell::choose_painting();
  std::vector<std::string> args(argv, argv + argc);
  // The built-in configuration is made on a thread of its own with a large
  // stack, before the shell runs.
  std::optional<varnex::shell::ShellConfig> config;
  varnex::run_on_configuration_thread([&] { config = varnex::shell::ShellConfig::builtin(); });
  varnex::shell::ShellApp app(std::move(args), std::move(*config));
  return app.run();
}
