/*
 * Wraps the bounded reads and fresh-file writes of the files module for session state.
 * read_state_file folds every failure into an empty result, while the other functions turn a
 * system error number into an AppError the caller can pass on.
 */
#include "session/file_io.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "session/state_folder.hpp"
#include "files/file_kind.hpp"
#include "files/fresh_file.hpp"

namespace varnex::session {

std::optional<std::string> read_state_file(int folder_fd, const char* name) {
  auto read = read_bounded_regular_file_at(folder_fd, name, kStateFileMaxBytes, true);
  // A file of exactly kStateFileMaxBytes passes; a longer result is refused, not cut short.
  if (!read || read->bytes.size() > kStateFileMaxBytes) return std::nullopt;
  return std::move(read->bytes);
}

Result<std::string> read_package_description(const std::filesystem::path& root) {
  constexpr const char* kName = "package.json";
  auto folder = open_state_folder(root);
  if (!folder) return fail(folder.error());
  auto read = read_bounded_regular_file_at(folder->get(), kName, kStateFileMaxBytes, true);
  if (!read) {
    // This failure is described by the file's mode, not by an errno, so it needs its own text.
    if (read.error().reason == BoundedReadFailure::NotRegular) {
      return fail(AppError::io(not_regular_file_text(kName, read.error().mode)));
    }
    return fail(io_error_from_errno(read.error().error));
  }
  if (read->bytes.size() > kStateFileMaxBytes) {
    return fail(AppError::io(fmt::format("{} is larger than {} bytes", kName, kStateFileMaxBytes)));
  }
  return std::move(read->bytes);
}

namespace {

// Both writers report a bare errno; this is the one place where it becomes an AppError.
Result<void> written(std::expected<void, int> outcome) {
  if (!outcome) return fail(io_error_from_errno(outcome.error()));
  return {};
}

}  // namespace

// The user's own, like every state file.
Result<void> write_in_place(const std::filesystem::path& path, std::string_view bytes) {
  return written(write_fresh_file(path, bytes, {.mode = 0600}));
}

Result<void> write_in_place_at(int folder_fd, const char* name, std::string_view bytes) {
  return written(write_fresh_file_at(folder_fd, name, bytes, {.mode = 0600}));
}

}  // namespace varnex::session
