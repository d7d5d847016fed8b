#include "workspace/workspace_path.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace varnex::workspace {
namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

Result<void> check_workspace_path(std::string_view path) {
  if (path.empty() || is_separator(path.front())) return fail(AppError::path_escape());
  if (path.find(':') != std::string_view::npos || path.find("..") != std::string_view::npos ||
      path.find('\0') != std::string_view::npos) {
    return fail(AppError::path_escape());
  }
  auto end = path.find_first_of("/\\");
  if (path.substr(0, end) == ".varnex") return fail(AppError::path_escape());
  return {};
}

fs::path join_workspace_path(const fs::path& root, std::string_view path) {
  fs::path out = root;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > start) out /= std::string(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

Result<void> check_stays_inside(const fs::path& root, const fs::path& target) {
  std::error_code ec;
  auto real_root = fs::canonical(root, ec);
  if (ec) return fail(io_error_to_app_error(ec));
  auto real_folder = fs::weakly_canonical(target.parent_path(), ec);
  if (ec) return fail(io_error_to_app_error(ec));
  if (!is_within(real_folder, real_root)) return fail(AppError::path_escape());
  return {};
}

Result<void> replace_workspace_file(const fs::path& root, const fs::path& target, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(io_error_to_app_error(ec));
  fs::path state = root / ".varnex";
  fs::create_directories(state, ec);
  if (ec) return fail(io_error_to_app_error(ec));
  // One name per write: saves and restores on different threads never share
  // a temporary file. A leftover from a crash sits hidden in `.varnex`.
  static std::atomic<std::uint64_t> counter{0};
  fs::path temp = state / ("write-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(io_error_from_errno(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return fail(io_error_from_errno(err));
    }
    done += static_cast<std::size_t>(n);
  }
  int synced = ::fsync(fd);
  int sync_err = errno;
  int closed = ::close(fd);
  if (synced != 0 || closed != 0) {
    int err = synced != 0 ? sync_err : errno;
    ::unlink(temp.c_str());
    return fail(io_error_from_errno(err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(io_error_from_errno(err));
  }
  return {};
}

}  // namespace varnex::workspace
