#include "util/time.hpp"

#include <fmt/format.h>

namespace varnex {

std::string format_rfc3339(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  // Civil UTC date and time computed directly: formatting through the C
  // library's broken-down time would follow the machine's time zone.
  const auto ns = time_point_cast<nanoseconds>(tp);
  const auto day = floor<days>(ns);
  const year_month_day date(day);
  const hh_mm_ss<nanoseconds> time(ns - day);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                time.hours().count(), time.minutes().count(), time.seconds().count());
  auto frac = static_cast<long long>(time.subseconds().count());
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

std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace varnex
