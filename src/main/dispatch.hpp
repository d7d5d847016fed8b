// The dispatcher: the shell hands every page call to it.
//
//   varnex::Dispatcher& d = …;          // built at start-up
//   d.dispatch(CommandRequest(name, std::move(args), app,
//                             [](CommandReply r) { /* to the page */ }));
//
// Every call is answered exactly once through its channel: synchronous
// commands before dispatch returns, asynchronous ones later from a worker
// thread.
#pragma once

#include <string_view>

#include "command/command_reply.hpp"
#include "command/command_table.hpp"
#include "runtime/task_pool.hpp"

namespace varnex {

class Dispatcher {
 public:
  // All three must outlive every call in flight. Every failed call is
  // recorded in `errors`.
  Dispatcher(const CommandTable& table, runtime::TaskPool& workers, RecentErrorLog& errors)
      : table_(table), workers_(workers), errors_(errors) {}

  // Main thread. When the name is a command (exact match), takes the call and
  // returns true: a synchronous command has answered already, an
  // asynchronous one answers from its task, argument failures included.
  // Otherwise returns false and leaves the request untouched and unanswered.
  bool try_dispatch(CommandRequest& request) const;

  // Main thread. As try_dispatch, and a name that is no command is answered
  // with "Command {} not found".
  void dispatch(CommandRequest request) const;

  const CommandTable& table() const { return table_; }

 private:
  const CommandTable& table_;
  runtime::TaskPool& workers_;
  RecentErrorLog& errors_;
};

// The failure value for a name that no command has.
CommandReply command_not_found(std::string_view name);

}  // namespace varnex
