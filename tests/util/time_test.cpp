/*
 * Checks the timestamp formatters while the process sits in a zone nine hours ahead of UTC, so
 * that any use of local time changes the expected text. FarTimeZone switches the zone for one test
 * and restores it afterwards. Because TZ belongs to the whole process, these tests must not share
 * it with threads that read the local time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "util/time.hpp"

namespace varnex {
namespace {

using namespace std::chrono;

// Puts the process in a zone far from UTC for the test's duration.
class FarTimeZone {
 public:
  FarTimeZone() {
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
  }
  ~FarTimeZone() {
    // An unset TZ is removed again rather than set to empty, as the two can mean different zones.
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(FormatRfc3339, UtcWithTheFewestFractionDigits) {
  FarTimeZone zone;
  // Two seconds before midnight on a leap day: the 2s row must roll over to 1 March, and Tokyo
  // time would already read 08:59:58 on that day.
  const sys_seconds base = sys_days(2024y / February / 29) + 23h + 59min + 58s;
  struct Case {
    system_clock::duration after;
    const char* expected;
  };
  // Fractions grow in groups of three digits: 100ms gives .100, not .1, and 10ns needs all nine
  // digits. A zero fraction drops the point as well.
  const Case cases[] = {
      {0s, "2024-02-29T23:59:58+00:00"},
      {5ms, "2024-02-29T23:59:58.005+00:00"},
      {100ms, "2024-02-29T23:59:58.100+00:00"},
      {123456us, "2024-02-29T23:59:58.123456+00:00"},
      {1us, "2024-02-29T23:59:58.000001+00:00"},
      {999999999ns, "2024-02-29T23:59:58.999999999+00:00"},
      {10ns, "2024-02-29T23:59:58.000000010+00:00"},
      {2s, "2024-03-01T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(base + duration_cast<system_clock::duration>(c.after)), c.expected);
  }
  EXPECT_EQ(format_rfc3339(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
}

// Both stamp forms read the clock they are handed, never the system's.
TEST(ClockStamps, ShowTheHandedClocksTimeInUtc) {
  FarTimeZone zone;
  struct Case {
    system_clock::time_point at;
    const char* full;
    const char* millis;
  };
  // The millisecond form has exactly three digits, .000 included, and cuts rather than rounds:
  // 999999us gives .999 and stays in the same second.
  const Case cases[] = {
      {sys_days(2026y / March / 1) + 9h + 15min + 2s + 48ms, "2026-03-01T09:15:02.048+00:00",
       "2026-03-01T09:15:02.048Z"},
      {sys_days(2001y / January / 1), "2001-01-01T00:00:00+00:00", "2001-01-01T00:00:00.000Z"},
      {sys_days(2024y / February / 29) + 23h + 59min + 59s + 999999us, "2024-02-29T23:59:59.999999+00:00",
       "2024-02-29T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    const ManualClock clock(c.at);
    EXPECT_EQ(rfc3339(clock), c.full);
    EXPECT_EQ(rfc3339_millis(clock), c.millis);
  }
}

}  // namespace
}  // namespace varnex
