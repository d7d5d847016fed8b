#include "workspace/left_out.hpp"

#include <sys/stat.h>

#include "files/folder_listing.hpp"
#include "util/unicode.hpp"

namespace varnex::workspace {
namespace fs = std::filesystem;

namespace {

bool is_folder_entry(const TreeEntry& entry) { return entry.type == fs::file_type::directory && !entry.is_link; }

bool is_device_or_channel(fs::file_type type) {
  return type == fs::file_type::fifo || type == fs::file_type::socket || type == fs::file_type::block ||
         type == fs::file_type::character;
}

// A virtual environment is told by the "pyvenv.cfg" its tool writes at its
// root: the interpreter's links, pip and whatever it installed are the tool's,
// thousands of files that are not the candidate's work.
bool is_virtual_environment(const TreeEntry& entry) {
  if (entry.folder_fd < 0) return false;
  const auto folder = open_folder_below(entry.folder_fd, entry.name);
  if (!folder) return false;
  const auto status = entry_status_at(folder->get(), "pyvenv.cfg");
  return status && S_ISREG(status->mode);
}

}  // namespace

bool is_carried_name(std::string_view name) {
  // A "\" separates folders in the path rule, so "a\b.txt" would come back
  // as another file; ":" and ".." are refused by it, so such a file could be
  // neither read nor restored.
  return is_valid_utf8(name) && name.find('\\') == std::string_view::npos &&
         name.find(':') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

std::optional<LeftOutReason> left_out_by_listing(const TreeEntry& entry) {
  if (entry.is_link) return LeftOutReason::link;
  if (!is_carried_name(entry.name)) return LeftOutReason::name;
  if (is_folder_entry(entry)) {
    if (entry.name == kToolFolder || is_virtual_environment(entry)) return LeftOutReason::tool_folder;
    if (entry.too_deep) return LeftOutReason::too_deep;
    return std::nullopt;
  }
  if (is_device_or_channel(entry.type)) return LeftOutReason::not_text;
  return std::nullopt;
}

std::string left_out_path(const TreeEntry& entry) {
  std::string path = utf8_lossy(entry.relative.native());
  if (is_folder_entry(entry)) path += '/';
  return path;
}

}  // namespace varnex::workspace
