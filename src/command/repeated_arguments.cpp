/*
 * Turns the position of a repeated key into the failure text of a call, by walking the repeat's
 * path past the steps that lead to the arguments.
 */
#include "command/repeated_arguments.hpp"

#include "command/command_args.hpp"

namespace varnex::args {

std::optional<std::string> repeated_key_failure(const json::RepeatedKey& repeat,
                                                std::initializer_list<std::string_view> to_args,
                                                std::string_view command) {
  if (repeat.path.size() < to_args.size()) return std::nullopt;
  std::size_t step = 0;
  for (const std::string_view key : to_args) {
    if (repeat.path[step] != key) return std::nullopt;
    ++step;
  }
  // With `to_args` {"args"}, the path ["args"] names the repeated key itself, while ["args",
  // "task"] goes on to name "task".
  if (step == repeat.path.size()) return invalid_args_text(repeat.key, command, repeat.error.display());
  // Arguments that are an array hold no named argument.
  if (!repeat.path[step]) return std::nullopt;
  return invalid_args_text(*repeat.path[step], command, repeat.error.display());
}

std::string repeated_call_key_failure(const json::RepeatedKey& repeat) {
  return "invalid call: " + repeat.error.display();
}

}  // namespace varnex::args
