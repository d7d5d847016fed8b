// varnex-invoke: the client's set-up and dispatcher without a window, for
// end-to-end checks from scripts and for debugging. Calls are read as JSON
// lines from standard input; replies, events and addresses it would open are
// written as JSON lines to standard output (forms in main/invoke_session.hpp).
//
//   varnex-invoke [LINK]          run; LINK plays the link of a start
//   varnex-invoke --list-commands the command table as one JSON line
#include <iostream>
#include <string>
#include <vector>

#include "main/app_setup.hpp"
#include "main/heap_arenas.hpp"
#include "main/invoke_session.hpp"

int main(int argc, char** argv) {
  using namespace varnex;
  limit_heap_arenas();
  std::vector<std::string> arguments(argv, argv + argc);
  if (arguments.size() == 2 && arguments[1] == "--list-commands") {
    Core core;
    std::cout << describe_commands(core.table()).dump() << '\n';
    return 0;
  }
  if (arguments.size() > 2 || (arguments.size() == 2 && arguments[1].starts_with("-"))) {
    std::cerr << "usage: varnex-invoke [--list-commands | LINK]\n";
    return 2;
  }

  // Declared before the core so that it outlives every task the core waits
  // for when it goes.
  InvokeSession session(std::cin, std::cout, links_from_arguments(arguments));
  Core core;
  if (auto done = core.setup(session, session); !done) fatal_stop(done.error());
  session.run(core.dispatcher());
  return 0;
}
