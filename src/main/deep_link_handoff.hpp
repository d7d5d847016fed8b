// How deep links travel from the shell into the core. The shell's deep-link
// add-on implements DeepLinkSource; the module that owns links fills
// DeepLinkRoutes; the set-up hook joins the two.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/app_handle.hpp"

namespace varnex {

class DeepLinkSource {
 public:
  virtual ~DeepLinkSource() = default;

  // The links the process was started with (see links_from_arguments); none
  // when the add-on has no answer.
  virtual std::optional<std::vector<std::string>> current_links() = 0;

  // Registers the listener of every later link (a second launch with one
  // link argument, a link opened while the client runs). The source calls it
  // on the main thread with the links as a JSON array of URL texts. Called
  // once; the listener stays for the life of the process.
  virtual void listen(std::move_only_function<void(std::string_view payload_json)> listener) = 0;
};

struct DeepLinkRoutes {
  // A link present at start; true when it was an assignment link.
  std::function<bool(AppHandle&, std::string_view link)> at_start;
  // A later event's payload (JSON array of URL texts).
  std::function<void(AppHandle&, std::string_view payload_json)> later;
};

// The links of a launch's argument list (program path first): the single
// argument when there is exactly one and it is a URL of the `varnex` scheme,
// otherwise none. Used for the first launch and for a second launch alike.
std::optional<std::vector<std::string>> links_from_arguments(const std::vector<std::string>& argv);

// The payload of a later-links event: the links as a JSON array of texts.
std::string links_payload(const std::vector<std::string>& links);

}  // namespace varnex
