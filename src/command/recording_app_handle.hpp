// Test double of AppHandle: records what bodies open and answers folder
// pickers from a script.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "command/app_handle.hpp"
#include "runtime/recording_event_sink.hpp"

namespace varnex {

class RecordingAppHandle final : public AppHandle {
 public:
  runtime::EventSink& events() override { return events_; }
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  // Answers with the next scripted answer; cancelled when none is left.
  std::expected<std::optional<std::string>, std::string> pick_folder(std::string_view title) override;
  std::expected<void, std::string> register_link_scheme() override;

  runtime::RecordingEventSink& recorded_events() { return events_; }

  // Every open_url / open_path target in order, paths as their text.
  std::vector<std::string> opened() const;
  std::vector<std::string> picker_titles() const;
  int scheme_registrations() const;

  void script_pick(std::expected<std::optional<std::string>, std::string> answer);
  // The next open_url / open_path / register_link_scheme fails with `text`.
  void fail_next_open(std::string text);
  void fail_next_registration(std::string text);

 private:
  runtime::RecordingEventSink events_;
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::vector<std::string> picker_titles_;
  std::deque<std::expected<std::optional<std::string>, std::string>> picks_;
  std::optional<std::string> open_failure_;
  std::optional<std::string> registration_failure_;
  int registrations_ = 0;
};

}  // namespace varnex
