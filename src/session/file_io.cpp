#include "session/file_io.hpp"

#include "util/file_read.hpp"
#include "util/fresh_file.hpp"

namespace varnex::session {

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::size_t cap) {
  auto bytes = read_capped_file(path, cap);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Result<std::string> read_package_description(const std::filesystem::path& root) {
  return read_capped_file(root / ".varnex" / "package.json", kStateFileMaxBytes);
}

Result<void> write_in_place(const std::filesystem::path& path, std::string_view bytes) {
  // The user's own, like every state file.
  if (auto written = write_fresh_file(path, bytes, {.mode = 0600}); !written) {
    return fail(io_error_from_errno(written.error()));
  }
  return {};
}

}  // namespace varnex::session
