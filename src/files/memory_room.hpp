// How much memory this process may still take: what the system has
// available, and the room left under the memory limits of the process's
// control group and the groups above it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace varnex {

// Where the figures are read. Tests point them at files of their own.
struct MemoryFiles {
  std::filesystem::path meminfo = "/proc/meminfo";
  std::filesystem::path own_cgroup = "/proc/self/cgroup";
  // The control-group mounts: version 2 at the top (or in `unified/` beside
  // version 1's controllers), version 1's memory controller in `memory/`.
  std::filesystem::path cgroup_mounts = "/sys/fs/cgroup";
};

// The least of MemAvailable and, for the process's group and each group
// above it that sets one, its limit less its use (version 2: memory.max
// less memory.current; version 1: memory.limit_in_bytes less
// memory.usage_in_bytes). A limit of "max", or a file that is missing or
// does not read as a number, sets none. None when MemAvailable cannot be
// read and no group sets a limit. Reads a few small files: call it once for
// a batch of work, not once a file.
std::optional<std::uint64_t> memory_room(const MemoryFiles& files = {});

}  // namespace varnex
