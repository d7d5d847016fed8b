// Events from the core to the page ("auth-changed", "sync-changed", …).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varnex::runtime {

class EventSink {
 public:
  virtual ~EventSink() = default;

  // Any thread. `payload_json` is the payload as JSON text. Delivery is the
  // sink's business: emitting never fails toward the caller, and an event
  // that cannot be delivered (the window is gone) is dropped.
  virtual void emit_json_text(std::string_view event, std::string payload_json) = 0;

  // Any thread. Key order of an ordered value is kept; a plain
  // nlohmann::json converts implicitly and keeps its byte order.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) {
    emit_json_text(event, payload.dump());
  }
};

}  // namespace varnex::runtime
