// The deep-link add-on: keeps the links of the start, and hands every later
// one (a second launch whose only argument is a varnex: link) to the core's
// listener.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "main/deep_link_handoff.hpp"

namespace varnex::shell {

class DeepLinkAddon final : public DeepLinkSource {
 public:
  // The first launch's arguments, program path first.
  explicit DeepLinkAddon(const std::vector<std::string>& argv) : current_(links_from_arguments(argv)) {}

  std::optional<std::vector<std::string>> current_links() override { return current_; }
  void listen(std::move_only_function<void(std::string_view payload_json)> listener) override {
    listener_ = std::move(listener);
  }

  // A second launch: its arguments become the current links only when they
  // are one link; the listener then hears of it.
  void second_launch(const std::vector<std::string>& argv);

 private:
  std::optional<std::vector<std::string>> current_;
  std::move_only_function<void(std::string_view)> listener_;
};

}  // namespace varnex::shell
