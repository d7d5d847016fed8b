#include "shell/rendering/painting.hpp"

#include <cstdlib>
#include <system_error>

namespace varnex::shell {

bool has_gpu_device(const std::filesystem::path& dev) {
  std::error_code ec;
  if (std::filesystem::exists(dev / "nvidiactl", ec)) return true;
  for (std::filesystem::directory_iterator it(dev / "dri", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

bool choose_painting(const std::filesystem::path& dev) {
  if (std::getenv(kCpuPaintingVariable) != nullptr) return false;
  if (has_gpu_device(dev)) return false;
  return ::setenv(kCpuPaintingVariable, "1", 0) == 0;
}

}  // namespace varnex::shell
