#include "command/command_row.hpp"

#include <fmt/format.h>

#include "diagnostics/ipc_error.hpp"

namespace varnex::detail {
namespace {

// The library's texts begin with an internal tag ("[json.exception.…] ")
// that means nothing to the candidate.
std::string_view without_tag(std::string_view what) {
  if (what.starts_with('[')) {
    auto end = what.find("] ");
    if (end != std::string_view::npos) return what.substr(end + 2);
  }
  return what;
}

}  // namespace

CommandReply null_reply() { return CommandReply::json("null"); }

CommandReply error_reply(AppError error, RecentErrorLog* errors) {
  // The message may hold bytes of a file name that are not UTF-8; they must
  // not keep the reply from being written.
  return CommandReply::failure(
      into_ipc_error(std::move(error), errors).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

CommandReply unexpected_stop(std::string_view command, std::string_view what, RecentErrorLog* errors) {
  return error_reply(AppError::internal_fault(fmt::format("{} stopped unexpectedly: {}", command, without_tag(what))),
                     errors);
}

CommandReply writer_failure(std::string_view text) { return CommandReply::failure_text(without_tag(text)); }

CommandReply dump_reply(const nlohmann::ordered_json& value) { return CommandReply::json(value.dump()); }
CommandReply dump_reply(const nlohmann::json& value) { return CommandReply::json(value.dump()); }

}  // namespace varnex::detail
