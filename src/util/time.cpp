#include "util/time.hpp"

#include <fmt/format.h>

namespace varnex {

namespace {

// "YYYY-MM-DDTHH:MM:SS" in UTC, and what is left of the second. Civil date
// and time computed directly: formatting through the C library's
// broken-down time would follow the machine's time zone.
template <class Duration>
std::string civil_seconds(std::chrono::time_point<std::chrono::system_clock, Duration> tp, Duration& subseconds) {
  using namespace std::chrono;
  const auto day = floor<days>(tp);
  const year_month_day date(day);
  const hh_mm_ss<Duration> time(tp - day);
  subseconds = time.subseconds();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

}  // namespace

std::string format_rfc3339(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  nanoseconds subseconds{};
  std::string out = civil_seconds(time_point_cast<nanoseconds>(tp), subseconds);
  auto frac = static_cast<long long>(subseconds.count());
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

std::string rfc3339(const Clock& clock) { return format_rfc3339(clock.now()); }

std::string rfc3339_millis(const Clock& clock) {
  using namespace std::chrono;
  milliseconds subseconds{};
  std::string out = civil_seconds(time_point_cast<milliseconds>(clock.now()), subseconds);
  return out + fmt::format(".{:03}Z", subseconds.count());
}

std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace varnex
