/*
 * A second launch that yields links replaces the stored ones first, then notifies any listener.
 */
#include "shell/deep_links/deep_link_addon.hpp"

namespace varnex::shell {

void DeepLinkAddon::second_launch(const std::vector<std::string>& argv) {
  auto links = links_from_arguments(argv);
  if (!links) return;
  current_ = links;
  if (listener_) listener_(links_payload(*links));
}

}  // namespace varnex::shell
