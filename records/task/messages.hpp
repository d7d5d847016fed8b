// The requirement update released into a running task and one message of
// the task's team thread (snake_case keys, as the platform sends them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json/json.hpp"

namespace varnex::records {

// Carries a requirement update and a team-thread message as two independent value types, each with
// a declaration that maps its members to JSON keys of the same names.
struct EngUpdate {
  std::string title;
  std::string body;
  std::string from;

  bool operator==(const EngUpdate&) const = default;
};

constexpr auto json_declaration(json::tag<EngUpdate>) {
  using R = EngUpdate;
  return json::record<R>("EngUpdate",
      json::field<&R::title>("title", json::required),
      json::field<&R::body>("body", json::required),
      json::field<&R::from>("from", json::required));
}

struct EngMessage {
  std::string id;
  // Held as a number, so 10 orders after 9, where text would put "10" before "9". The record
  // itself neither sorts by it nor looks for gaps or duplicates.
  std::int64_t seq = 0;
  std::string sender;
  std::optional<std::string> teammate_id;
  std::string body;
  std::optional<std::string> client_msg_id;
  std::string created_at;

  bool operator==(const EngMessage&) const = default;
};

constexpr auto json_declaration(json::tag<EngMessage>) {
  using R = EngMessage;
  // The two keys marked optional match the two std::optional members, so their absence stays
  // visible as none. Nothing here ties sender to teammate_id; a reader must handle either
  // combination.
  return json::record<R>("EngMessage",
      json::field<&R::id>("id", json::required),
      json::field<&R::seq>("seq", json::required),
      json::field<&R::sender>("sender", json::required),
      json::field<&R::teammate_id>("teammate_id", json::optional),
      json::field<&R::body>("body", json::required),
      json::field<&R::client_msg_id>("client_msg_id", json::optional),
      json::field<&R::created_at>("created_at", json::required));
}

}  // namespace varnex::records
