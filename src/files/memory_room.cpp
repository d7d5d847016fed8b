#include "files/memory_room.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace varnex {
namespace fs = std::filesystem;

namespace {

// A small file of the system's, whole; none when it cannot be read.
std::optional<std::string> read_small(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

std::optional<std::uint64_t> leading_number(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// "MemAvailable:   12846308 kB", in bytes.
std::optional<std::uint64_t> mem_available(const fs::path& meminfo) {
  const auto text = read_small(meminfo);
  if (!text) return std::nullopt;
  constexpr std::string_view kKey = "MemAvailable:";
  std::string_view rest(*text);
  for (std::size_t at = 0; at < rest.size();) {
    const std::size_t end = std::min(rest.find('\n', at), rest.size());
    const std::string_view line = rest.substr(at, end - at);
    if (line.starts_with(kKey)) {
      const auto kib = leading_number(line.substr(kKey.size()));
      if (!kib) return std::nullopt;
      return *kib * 1024;
    }
    at = end + 1;
  }
  return std::nullopt;
}

// A group's room: its limit less its use, when both read as numbers.
std::optional<std::uint64_t> group_room(const fs::path& folder, const char* limit_name, const char* use_name) {
  const auto limit_text = read_small(folder / limit_name);
  if (!limit_text) return std::nullopt;
  const auto limit = leading_number(*limit_text);  // "max" reads as none
  if (!limit) return std::nullopt;
  const auto use_text = read_small(folder / use_name);
  const auto use = use_text ? leading_number(*use_text) : std::nullopt;
  if (!use) return std::nullopt;
  return *limit > *use ? *limit - *use : 0;
}

// The least room of the group at `relative` below `mount` and of every
// group above it, the mount's top included.
std::optional<std::uint64_t> least_room_up(const fs::path& mount, fs::path relative, const char* limit_name,
                                           const char* use_name) {
  std::optional<std::uint64_t> least;
  for (;;) {
    if (const auto room = group_room(mount / relative, limit_name, use_name)) {
      least = least ? std::min(*least, *room) : *room;
    }
    if (relative.empty()) break;
    relative = relative.parent_path();
  }
  return least;
}

}  // namespace

std::optional<std::uint64_t> memory_room(const MemoryFiles& files) {
  std::optional<std::uint64_t> least = mem_available(files.meminfo);
  const auto keep = [&](std::optional<std::uint64_t> room) {
    if (room) least = least ? std::min(*least, *room) : *room;
  };
  const auto groups = read_small(files.own_cgroup);
  if (!groups) return least;
  // "0::/path" names the version-2 group; "N:memory:/path" (or a list of
  // controllers holding "memory") the version-1 memory group.
  std::string_view rest(*groups);
  for (std::size_t at = 0; at < rest.size();) {
    const std::size_t end = std::min(rest.find('\n', at), rest.size());
    const std::string_view line = rest.substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    std::string_view path = line.substr(second + 1);
    while (path.starts_with('/')) path.remove_prefix(1);
    // A path that climbs out of the mount names no group this process can see.
    const fs::path relative = fs::path(path).lexically_normal();
    if (!relative.empty() && *relative.begin() == "..") continue;
    const fs::path inside = relative == "." ? fs::path() : relative;
    if (controllers.empty()) {
      keep(least_room_up(files.cgroup_mounts, inside, "memory.max", "memory.current"));
      keep(least_room_up(files.cgroup_mounts / "unified", inside, "memory.max", "memory.current"));
      continue;
    }
    std::string_view names = controllers;
    bool memory = false;
    while (!names.empty()) {
      const std::size_t comma = std::min(names.find(','), names.size());
      memory = memory || names.substr(0, comma) == "memory";
      names.remove_prefix(std::min(comma + 1, names.size()));
    }
    if (memory) keep(least_room_up(files.cgroup_mounts / "memory", inside, "memory.limit_in_bytes", "memory.usage_in_bytes"));
  }
  return least;
}

}  // namespace varnex
