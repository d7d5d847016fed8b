// Test double of EventSink: keeps every event in order of emission.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/event_sink.hpp"

namespace varnex::runtime {

struct RecordedEvent {
  std::string name;
  std::string payload_json;

  nlohmann::ordered_json payload() const { return nlohmann::ordered_json::parse(payload_json); }
  bool operator==(const RecordedEvent&) const = default;
};

class RecordingEventSink final : public EventSink {
 public:
  void emit_json_text(std::string_view event, std::string payload_json) override;

  std::vector<RecordedEvent> events() const;
  // The recorded events of one name, in order.
  std::vector<RecordedEvent> named(std::string_view event) const;
  // Waits until at least `count` events are recorded; false on time-out.
  bool wait_for_count(std::size_t count, std::chrono::milliseconds timeout) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<RecordedEvent> events_;
};

}  // namespace varnex::runtime
