// A file's last-write time as the page sees it.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace varnex::task::editor::detail {

// Whole milliseconds since 1970 (the fraction dropped); 0 before 1970.
inline std::uint64_t mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000U +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000U;
}

}  // namespace varnex::task::editor::detail
