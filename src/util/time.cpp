#include "util/time.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace varnex {

std::string format_rfc3339(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  const auto ns = time_point_cast<nanoseconds>(tp);
  const auto secs = floor<seconds>(ns);
  auto frac = static_cast<long long>((ns - secs).count());
  std::string out = fmt::format("{:%Y-%m-%dT%H:%M:%S}", secs);
  if (frac != 0) {
    int digits = 9;
    // Trim to 6 or 3 digits when the dropped ones are zero.
    while (digits > 3 && frac % 1000 == 0) {
      frac /= 1000;
      digits -= 3;
    }
    out += fmt::format(".{:0{}}", frac, digits);
  }
  out += "+00:00";
  return out;
}

std::string now_rfc3339() { return format_rfc3339(std::chrono::system_clock::now()); }

}  // namespace varnex
