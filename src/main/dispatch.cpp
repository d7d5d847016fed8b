/*
 * Looks a call up by name, then runs its handler on the calling thread or moves it to a worker.
 */
#include "main/dispatch.hpp"

#include <fmt/format.h>

#include "command/command_args.hpp"
#include "util/echo_cut.hpp"

namespace varnex {

CommandReply command_not_found(std::string_view name) {
  return CommandReply::failure_text(fmt::format("Command {} not found", echo_cut(name)));
}

bool Dispatcher::try_dispatch(CommandRequest& request) const {
  const CommandRow* row = table_.find(request.name);
  if (row == nullptr) return false;
  // Set only after a row is found, so a miss leaves the request untouched, and before the request
  // is moved away.
  request.errors = &errors_;
  if (row->mode == CommandMode::Sync) {
    row->handler(std::move(request));
    return true;
  }
  // The task owns the whole request; nothing here waits for it or keeps it.
  workers_.post([handler = row->handler, request = std::move(request)]() mutable { handler(std::move(request)); });
  return true;
}

void Dispatcher::dispatch(CommandRequest request) const {
  // The reply channel is still usable here, since false means nothing was moved.
  if (!try_dispatch(request)) std::move(request.reply).answer(command_not_found(request.name));
}

}  // namespace varnex
