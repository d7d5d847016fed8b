// The workspace's files written straight into a JSON body as the members of
// one object, "path":"text" in byte order of the paths: the state save's
// `workspace.files` and the hand-in's `fileSnapshot.files`. The body is
// sized once from the files' sizes and each text escaped into it a piece at
// a time as it is read, so the body is the one copy of the workspace held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "sync/workspace_snapshot.hpp"

namespace varnex::sync {

// What a writer sees of each file as it goes into the body: its path, then
// its text a piece at a time, then its length; or, for a file read in
// pieces (`in_pieces`), `drop` in place of the end when its pieces showed
// one the snapshot leaves out: what began and the pieces seen are to be
// forgotten. Any of them may be empty.
struct FileTap {
  std::function<void(const std::string& path, bool in_pieces)> begin{};
  std::function<void(std::string_view piece)> piece{};
  std::function<void(const std::string& path, std::uint64_t bytes)> end{};
  std::function<void(const std::string& path)> drop{};
};

// What a body holds after the members, for sizing it: `bytes`, and for
// each file `per_file` bytes beside its path once more (a list of digests
// by path), when not 0.
struct BodyTail {
  std::uint64_t bytes = 0;
  std::uint64_t per_file = 0;
};

// Sizes `body` (which holds what comes before the members) once for the
// files of `root` and the tail after them, then appends each file of
// the streamed snapshot as "path":"text", a comma between two. A file its
// pieces show to be one the snapshot leaves out is taken back out of the
// body whole, and named in `left_out` with the rest (when given, set by a
// snapshot that succeeded). Fails with
// the snapshot's failure, or with Io "cannot {doing}: it takes {size}, more
// than the {limit} of memory free on this computer" when the body would
// outgrow the memory bound (workspace::file_memory_limit), refused by the
// files' sizes before anything is read when they show it. Returns how many
// files went in.
Result<std::uint64_t> append_file_members(std::string& body, const std::filesystem::path& root,
                                          BodyTail tail, std::string_view doing, const FileTap& tap,
                                          const SnapshotHook& before_step = {}, LeftOutEntries* left_out = nullptr);

// The refusal of a body that would outgrow `limit`.
AppError body_too_large(std::string_view doing, std::uint64_t bytes, std::uint64_t limit);

}  // namespace varnex::sync
