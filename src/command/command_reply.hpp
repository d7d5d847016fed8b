// One command call's answer and the slot it goes through.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace varnex {

// The shell's second payload form, and the one reply that is not JSON.
struct RawBytes {
  std::string bytes;
  bool operator==(const RawBytes&) const = default;
};

// A call's arguments: a JSON value (the page sends an object with camelCase
// keys) or raw bytes.
using CommandPayload = std::variant<nlohmann::json, RawBytes>;

enum class ReplyKind { Json, Bytes, Failure };

struct CommandReply {
  ReplyKind kind;
  // Json: the result as JSON text. Failure: the failure value as JSON text (an
  // error reply object or a JSON string). Bytes: the raw content.
  std::string body;

  static CommandReply json(std::string text) { return {ReplyKind::Json, std::move(text)}; }
  static CommandReply bytes(std::string raw) { return {ReplyKind::Bytes, std::move(raw)}; }
  static CommandReply failure(std::string json_text) { return {ReplyKind::Failure, std::move(json_text)}; }
  // A failure whose value is the JSON string `text`.
  static CommandReply failure_text(std::string_view text);

  bool operator==(const CommandReply&) const = default;
};

// Answers one call exactly once. Move-only; `std::move(slot).answer(r)`
// consumes it. A slot destroyed before it answered (a task that never ran to
// its end) answers with a failure, so the page never waits forever.
class ReplySlot {
 public:
  // The channel runs on whichever thread answers: the main thread for
  // synchronous commands, a worker thread for asynchronous ones. The shell's
  // channel hops to its own thread.
  using Channel = std::move_only_function<void(CommandReply)>;

  ReplySlot(std::string command, Channel channel);
  ReplySlot(ReplySlot&& other) noexcept;
  ReplySlot& operator=(ReplySlot&& other) noexcept;
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;
  ~ReplySlot();

  void answer(CommandReply reply) &&;

  // False once answered or moved from.
  bool pending() const { return static_cast<bool>(channel_); }

 private:
  void answer_unanswered();

  std::string command_;
  Channel channel_;
};

}  // namespace varnex
