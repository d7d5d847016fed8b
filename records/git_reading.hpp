// The git state of a project folder as collect_git answers it: one of four
// forms told apart by "status", with the head as a branch or a detached id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "records/json/json.hpp"

namespace varnex {

struct BranchHead {
  std::string branch;                   // without a leading "refs/heads/"
  std::optional<std::string> revision;  // null while the branch has no commit
  bool operator==(const BranchHead&) const = default;
};
constexpr auto json_declaration(json::tag<BranchHead>) {
  using R = BranchHead;
  return json::record<R>("BranchHead",
                         json::field<&R::branch>("branch", json::required),
                         json::field<&R::revision>("revision", json::optional));
}

struct DetachedHead {
  std::string revision;
  bool operator==(const DetachedHead&) const = default;
};
constexpr auto json_declaration(json::tag<DetachedHead>) {
  using R = DetachedHead;
  return json::record<R>("DetachedHead", json::field<&R::revision>("revision", json::required));
}

struct HeadState : std::variant<BranchHead, DetachedHead> {
  using variant::variant;
  bool operator==(const HeadState&) const = default;
};
constexpr auto json_declaration(json::tag<HeadState>) {
  return json::tagged_union<HeadState>("HeadState", "kind",
                                       json::alternative<BranchHead>("branch"),
                                       json::alternative<DetachedHead>("detached"));
}

enum class WorktreeVsIndex : std::uint8_t { Unknown, Matches, Differs };
constexpr auto json_declaration(json::tag<WorktreeVsIndex>) {
  return json::enumeration<WorktreeVsIndex>("WorktreeVsIndex", "unknown", "matches", "differs");
}

// No repository holds the folder.
struct GitNotFound {
  bool operator==(const GitNotFound&) const = default;
};
constexpr auto json_declaration(json::tag<GitNotFound>) { return json::record<GitNotFound>("GitNotFound"); }

// A layout the reader does not read correctly, with its code and text.
struct GitUnsupported {
  std::string layout;
  std::string detail;
  bool operator==(const GitUnsupported&) const = default;
};
constexpr auto json_declaration(json::tag<GitUnsupported>) {
  using R = GitUnsupported;
  return json::record<R>("GitUnsupported",
                         json::field<&R::layout>("layout", json::required),
                         json::field<&R::detail>("detail", json::required));
}

// Read, compared or not: when the comparison could not run, "dirty" and
// "worktreeVsIndex" are "unknown", the counts 0 and the basis names why.
struct GitRead {
  std::string layout;  // "standard", "gitfile" or "worktree"
  HeadState head;
  std::string subdir;  // the project folder below the top of the working tree
  std::string dirtyBasis;
  nlohmann::json dirty = "unknown";  // true or "unknown", never false
  WorktreeVsIndex worktreeVsIndex = WorktreeVsIndex::Unknown;
  std::uint64_t trackedModified = 0;
  std::uint64_t untrackedIncluded = 0;
  bool operator==(const GitRead&) const = default;
};
constexpr auto json_declaration(json::tag<GitRead>) {
  using R = GitRead;
  return json::record<R>("GitRead",
                         json::field<&R::layout>("layout", json::required),
                         json::field<&R::head>("head", json::required),
                         json::field<&R::subdir>("subdir", json::required),
                         json::field<&R::dirtyBasis>("dirtyBasis", json::required),
                         json::field<&R::dirty>("dirty", json::required),
                         json::field<&R::worktreeVsIndex>("worktreeVsIndex", json::required),
                         json::field<&R::trackedModified>("trackedModified", json::required),
                         json::field<&R::untrackedIncluded>("untrackedIncluded", json::required));
}

struct GitReading : std::variant<GitNotFound, GitUnsupported, GitRead> {
  using variant::variant;
  bool operator==(const GitReading&) const = default;
};
constexpr auto json_declaration(json::tag<GitReading>) {
  return json::tagged_union<GitReading>("GitReading", "status",
                                        json::alternative<GitNotFound>("none"),
                                        json::alternative<GitUnsupported>("unsupported"),
                                        json::alternative<GitRead>("ok"));
}

}  // namespace varnex
