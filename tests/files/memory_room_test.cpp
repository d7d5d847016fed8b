// The memory a process may still take, read from fake system files: the
// available memory and the room under every control group's limit on the
// way up from the process's own, in either version's layout.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "files/memory_room.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace varnex {
namespace {

using testing_support::put;
using testing_support::TempDir;

// The group files hold plain byte counts, so their figures read in this unit: 1048576 is 1 MiB,
// 2097152 is 2 MiB and 3145728 is 3 MiB.
constexpr std::uint64_t kMiB = 1 << 20;

// One row of the table: which fake files exist, what they hold and the room that must come out. An
// empty optional file is not created at all, which is a different case from a file that lacks the
// wanted line.
struct RoomCase {
  const char* name;
  std::optional<std::string> meminfo;    // none: no such file
  std::optional<std::string> own_group;  // /proc/self/cgroup
  std::map<std::string, std::string> group_files;  // below the mounts
  // In bytes. None means there was nothing to work the room out from; 0 is a real answer, for a
  // group already at or over its limit.
  std::optional<std::uint64_t> room;
};

// Takes KiB, as the system file does, so 4096 gives 4 MiB. The other figures are all far larger,
// so reading the wrong line would show in the rows where available memory decides.
std::string meminfo_with(std::uint64_t available_kib) {
  return "MemTotal:       24680228 kB\nMemFree:         1000000 kB\nMemAvailable:   " +
         std::to_string(available_kib) + " kB\nBuffers:          20000 kB\n";
}

// The smallest figure wins, a group's room being its limit less its use. In the row with a
// parent's limit, 4 MiB is available, the group leaves 3145728 - 1048576 = 2 MiB and its parent
// 2097152 - 1572864 = 524288, so half a MiB is expected.
TEST(MemoryRoom, IsTheLeastOfWhatIsAvailableAndEveryLimitAbove) {
  const std::string v2_group = "0::/user.slice/app.scope\n";
  // Only the memory line carries /jobs/one, so following another controller's line would miss that
  // group's files.
  const std::string v1_group = "9:name=systemd:/\n4:memory:/jobs/one\n1:cpu,cpuacct:/\n0::/\n";
  // For the group over its limit, 1048576 - 2097152 would wrap to a huge unsigned number, hence
  // the row that wants 0. In the climbing row the mount's top would allow 1 MiB, so 4 MiB shows
  // that the path is not cut back to the top either.
  const RoomCase cases[] = {
      {"available memory alone", meminfo_with(4096), std::nullopt, {}, 4 * kMiB},
      {"no limit anywhere: max", meminfo_with(4096), v2_group,
       {{"user.slice/app.scope/memory.max", "max\n"}, {"user.slice/app.scope/memory.current", "1048576\n"}},
       4 * kMiB},
      {"the group's limit, lower", meminfo_with(4096), v2_group,
       {{"user.slice/app.scope/memory.max", "3145728\n"}, {"user.slice/app.scope/memory.current", "1048576\n"}},
       2 * kMiB},
      {"a parent's limit, lower still", meminfo_with(4096), v2_group,
       {{"user.slice/app.scope/memory.max", "3145728\n"},
        {"user.slice/app.scope/memory.current", "1048576\n"},
        {"user.slice/memory.max", "2097152\n"},
        {"user.slice/memory.current", "1572864\n"}},
       kMiB / 2},
      {"the mount's top (a container's own group)", meminfo_with(4096), "0::/\n",
       {{"memory.max", "1048576\n"}, {"memory.current", "0\n"}}, kMiB},
      {"version 2 beside version 1, in unified/", meminfo_with(4096), v2_group,
       {{"unified/user.slice/app.scope/memory.max", "2097152\n"},
        {"unified/user.slice/app.scope/memory.current", "0\n"}},
       2 * kMiB},
      {"version 1's memory controller", meminfo_with(4096), v1_group,
       {{"memory/jobs/one/memory.limit_in_bytes", "3145728\n"},
        {"memory/jobs/one/memory.usage_in_bytes", "2097152\n"},
        {"memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"memory/memory.usage_in_bytes", "22680588288\n"}},
       kMiB},
      {"a group over its limit has no room", meminfo_with(4096), v2_group,
       {{"user.slice/app.scope/memory.max", "1048576\n"}, {"user.slice/app.scope/memory.current", "2097152\n"}}, 0},
      {"a limit whose use cannot be read sets none", meminfo_with(4096), v2_group,
       {{"user.slice/app.scope/memory.max", "1048576\n"}}, 4 * kMiB},
      {"no meminfo: the limit alone", std::nullopt, v2_group,
       {{"user.slice/app.scope/memory.max", "3145728\n"}, {"user.slice/app.scope/memory.current", "1048576\n"}},
       2 * kMiB},
      {"a meminfo without MemAvailable", std::string("MemTotal: 100 kB\n"), std::nullopt, {}, std::nullopt},
      {"nothing to read", std::nullopt, std::nullopt, {}, std::nullopt},
      {"a group path that climbs out is not followed", meminfo_with(4096), "0::/../../elsewhere\n",
       {{"memory.max", "1048576\n"}, {"memory.current", "0\n"}}, 4 * kMiB},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, so that no file of an earlier row stands in for one this row
    // leaves out.
    TempDir dir;
    MemoryFiles files{.meminfo = dir / "meminfo", .own_cgroup = dir / "cgroup", .cgroup_mounts = dir / "mounts"};
    if (c.meminfo) put(files.meminfo, *c.meminfo);
    if (c.own_group) put(files.own_cgroup, *c.own_group);
    for (const auto& [path, text] : c.group_files) put(files.cgroup_mounts / path, text);
    EXPECT_EQ(memory_room(files), c.room);
  }
}

// This computer's own files are where the default looks.
TEST(MemoryRoom, IsReadFromThisComputersFiles) {
  // The figure differs between machines and moments, so the checks ask just for an answer above
  // zero.
  const auto room = memory_room();
  ASSERT_TRUE(room.has_value());
  EXPECT_GT(*room, 0u);
}

}  // namespace
}  // namespace varnex
