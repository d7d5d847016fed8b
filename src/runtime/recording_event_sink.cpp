/*
 * Appends events under one mutex and gives readers copies made under it, so a test can read, or
 * wait for a number of events, while other threads emit.
 */
#include "runtime/recording_event_sink.hpp"

namespace varnex::runtime {

void RecordingEventSink::emit_json_text(std::string_view event, std::string payload_json) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
  }
  added_.notify_all();
}

std::vector<RecordedEvent> RecordingEventSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> RecordingEventSink::named(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_) {
    if (e.name == event) out.push_back(e);
  }
  return out;
}

bool RecordingEventSink::wait_for_count(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The wait releases the lock, so emitters can record meanwhile; events already recorded count,
  // and enough of them end it at once.
  return added_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}

void RecordingEventSink::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace varnex::runtime
