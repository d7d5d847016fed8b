#include "session/file_io.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "util/file_read.hpp"

namespace varnex::session {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Result<void> write_in_place(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail(io_error_from_errno(errno != 0 ? errno : EIO));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return fail(io_error_from_errno(errno != 0 ? errno : EIO));
  return {};
}

}  // namespace varnex::session
