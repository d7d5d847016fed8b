// The one table of interface commands: each row names its mode, the
// arguments it reads in order, and a handler that reads them, runs the body,
// writes the result and answers. Rows are made by the helpers of
// command_row.hpp and added by each module's register_*_commands.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "command/app_handle.hpp"
#include "command/command_reply.hpp"

namespace varnex {

class RecentErrorLog;

enum class CommandMode { Sync, Async };
std::string_view mode_name(CommandMode mode);  // "sync" / "async"

// One call as the shell hands it over. Whoever holds it last answers it.
struct CommandRequest {
  CommandRequest(std::string command, CommandPayload args, AppHandle& handle, ReplySlot::Channel channel)
      : name(command), payload(std::move(args)), app(&handle), reply(std::move(command), std::move(channel)) {}

  std::string name;
  CommandPayload payload;
  AppHandle* app;  // the calling window's application handle; outlives the call
  ReplySlot reply;
  // Where a failed call is recorded: the dispatcher's log; none when a test
  // calls a row's handler itself.
  RecentErrorLog* errors = nullptr;
};

struct ArgumentSpec {
  std::string key;   // "app" for the application handle
  std::string kind;  // "text", "optional text", "count", "record", "app", …
  bool from_payload() const { return kind != "app"; }
};

struct CommandRow {
  std::string name;
  CommandMode mode;
  std::vector<ArgumentSpec> arguments;
  // Reads, runs and answers on the calling thread; never throws.
  std::function<void(CommandRequest&&)> handler;
};

class CommandTable {
 public:
  // Start-up only. A second row of one name is a programming error and
  // throws std::logic_error.
  void add(CommandRow row);

  // Exact, case-sensitive match; nullptr for any other name.
  const CommandRow* find(std::string_view name) const;

  // Every row, sorted by name.
  std::vector<const CommandRow*> rows() const;
  std::size_t size() const { return rows_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, CommandRow, Hash, std::equal_to<>> rows_;
};

// The table as the page's command layer is checked against it:
// [{name, mode, app, args: [payload keys in reading order]}] sorted by name.
nlohmann::ordered_json describe_commands(const CommandTable& table);

}  // namespace varnex
