/*
 * Records the calls made through the handle and replays outcomes scripted beforehand. The setters
 * fill a queue of picks and two one-shot failure slots, and the handle's calls drain them under
 * the same mutex, so script and calls may come from different threads. The event sink lies outside
 * that mutex.
 */
#include "command/recording_app_handle.hpp"

namespace varnex {
namespace {

// The caller must hold the mutex, since this reads and clears a shared slot.
std::expected<void, std::string> take_failure(std::optional<std::string>& failure) {
  if (!failure) return {};
  std::string text = std::move(*failure);
  // A moved-from optional still holds a value, so without the reset every later call would fail
  // too.
  failure.reset();
  return std::unexpected(std::move(text));
}

}  // namespace

std::expected<void, std::string> RecordingAppHandle::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  // Recorded before the failure is taken, so a refused open is listed as well.
  opened_.emplace_back(url);
  return take_failure(open_failure_);
}

std::expected<void, std::string> RecordingAppHandle::open_path(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  opened_.push_back(path.string());
  return take_failure(open_failure_);
}

std::expected<std::optional<std::string>, std::string> RecordingAppHandle::pick_folder(std::string_view title) {
  std::lock_guard lock(mutex_);
  picker_titles_.emplace_back(title);
  if (picks_.empty()) return std::optional<std::string>();
  auto answer = std::move(picks_.front());
  picks_.pop_front();
  return answer;
}

std::expected<void, std::string> RecordingAppHandle::register_link_scheme() {
  std::lock_guard lock(mutex_);
  ++registrations_;
  return take_failure(registration_failure_);
}

std::vector<std::string> RecordingAppHandle::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<std::string> RecordingAppHandle::picker_titles() const {
  std::lock_guard lock(mutex_);
  return picker_titles_;
}

int RecordingAppHandle::scheme_registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

void RecordingAppHandle::script_pick(std::expected<std::optional<std::string>, std::string> answer) {
  std::lock_guard lock(mutex_);
  picks_.push_back(std::move(answer));
}

void RecordingAppHandle::fail_next_open(std::string text) {
  std::lock_guard lock(mutex_);
  // One slot serves URLs and paths alike; setting it again before an open replaces the earlier
  // text.
  open_failure_ = std::move(text);
}

void RecordingAppHandle::fail_next_registration(std::string text) {
  std::lock_guard lock(mutex_);
  registration_failure_ = std::move(text);
}

}  // namespace varnex
