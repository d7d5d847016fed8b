#include "util/file_read.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>

namespace varnex {

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(io_error_from_errno(errno != 0 ? errno : EIO));
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return fail(io_error_from_errno(EIO));
  return std::move(out).str();
}

}  // namespace varnex
