#include "command/command_reply.hpp"

#include <fmt/format.h>

namespace varnex {

CommandReply CommandReply::failure_text(std::string_view text) {
  // Replacement keeps a name that came in as bytes from breaking the reply.
  return failure(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

ReplySlot::ReplySlot(std::string command, Channel channel)
    : command_(std::move(command)), channel_(std::move(channel)) {}

// A moved-from function wrapper is only "valid but unspecified": emptied
// explicitly so a moved-from slot can never answer.
ReplySlot::ReplySlot(ReplySlot&& other) noexcept
    : command_(std::move(other.command_)), channel_(std::move(other.channel_)) {
  other.channel_ = nullptr;
}

ReplySlot& ReplySlot::operator=(ReplySlot&& other) noexcept {
  if (this != &other) {
    answer_unanswered();
    command_ = std::move(other.command_);
    channel_ = std::move(other.channel_);
    other.channel_ = nullptr;
  }
  return *this;
}

ReplySlot::~ReplySlot() { answer_unanswered(); }

void ReplySlot::answer(CommandReply reply) && {
  if (!channel_) return;
  // Taken out first: the slot is spent even if the channel misbehaves.
  Channel channel = std::move(channel_);
  channel_ = nullptr;
  channel(std::move(reply));
}

void ReplySlot::answer_unanswered() {
  if (!channel_) return;
  std::move(*this).answer(CommandReply::failure_text(fmt::format("command {} ended without a reply", command_)));
}

}  // namespace varnex
