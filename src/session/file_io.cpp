#include "session/file_io.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>

namespace varnex::session {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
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
