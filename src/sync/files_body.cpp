#include "sync/files_body.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "records/json/json.hpp"
#include "util/size_text.hpp"
#include "workspace/workspace_folder.hpp"

namespace varnex::sync {

namespace {

constexpr std::uint64_t kSlackBytes = 64 << 10;

// The body's room: reserved once from the files' sizes with an eighth more
// for escapes, and again as soon as the text so far shows that escapes will
// outgrow it, for the rest grown as the text so far grew and an eighth more:
// while the body is still small, so a workspace of escapes costs one body,
// not a late doubling one beside its old copy. Room not written to costs no
// memory.
class BodyRoom {
 public:
  BodyRoom(std::string& body, std::uint64_t expected, std::uint64_t tail, std::uint64_t limit)
      : body_(body), expected_(expected), tail_(tail), limit_(limit) {}

  // Room for `bytes` more and the tail; false past the bound.
  bool make(std::uint64_t bytes) {
    const std::uint64_t needed = body_.size() + bytes + tail_;
    if (needed > limit_) {
      refused_ = needed;
      return false;
    }
    if (needed > body_.capacity()) grow(needed);
    return true;
  }

  // A text piece of `read` bytes went in as `written`.
  void count(std::uint64_t read, std::uint64_t written) {
    read_ += read;
    written_ += written;
    const std::uint64_t projected = body_.size() + rest(1.0) + tail_;
    if (projected > body_.capacity()) grow(body_.size() + tail_);
  }

  std::optional<std::uint64_t> refused() const { return refused_; }

 private:
  // What the texts not yet read will take, grown as the text so far grew,
  // and `margin` times that.
  std::uint64_t rest(double margin) const {
    const std::uint64_t left = expected_ > read_ ? expected_ - read_ : 0;
    const double growth =
        std::max(1.0, static_cast<double>(written_) / static_cast<double>(std::max<std::uint64_t>(read_, 1)));
    return static_cast<std::uint64_t>(static_cast<double>(left) * growth * margin);
  }

  void grow(std::uint64_t needed) {
    const std::uint64_t room = std::max(needed + rest(9.0 / 8) + kSlackBytes, body_.capacity() + body_.capacity() / 8);
    body_.reserve(static_cast<std::size_t>(std::min(room, limit_)));
  }

  std::string& body_;
  const std::uint64_t expected_;  // the texts' bytes the sizes showed
  const std::uint64_t tail_;
  const std::uint64_t limit_;
  std::uint64_t read_ = 0;
  std::uint64_t written_ = 0;
  std::optional<std::uint64_t> refused_;
};

}  // namespace

AppError body_too_large(std::string_view doing, std::uint64_t bytes, std::uint64_t limit) {
  return AppError::io(fmt::format("cannot {}: it takes {}, more than the {} of memory free on this computer", doing,
                                  size_text(bytes), size_text(limit)));
}

Result<std::uint64_t> append_file_members(std::string& body, const std::filesystem::path& root,
                                          BodyTail tail, std::string_view doing, const FileTap& tap,
                                          const SnapshotHook& before_step, LeftOutEntries* left_out) {
  // A file or a workspace larger than memory is refused here, before
  // anything is read or sized for it.
  const std::uint64_t limit = workspace::file_memory_limit();
  const auto sizes = workspace_sizes(root);
  if (!sizes) return fail(sizes.error());
  // Each name with its quotes, colon and comma; an eighth more of the texts
  // for escapes (room not written to costs no memory).
  const std::uint64_t tail_bytes =
      tail.bytes + (tail.per_file > 0 ? tail.per_file * sizes->files + sizes->path_bytes : 0);
  const std::uint64_t least = body.size() + sizes->bytes + sizes->path_bytes + 6 * sizes->files + tail_bytes;
  if (least > limit) return fail(body_too_large(doing, least, limit));
  body.reserve(static_cast<std::size_t>(std::min(least + sizes->bytes / 8 + kSlackBytes, limit)));
  BodyRoom room(body, sizes->bytes, tail_bytes, limit);
  std::uint64_t files = 0;
  auto visited = visit_streamed_workspace_snapshot(
      root,
      [&](std::string path, SnapshotText& text) -> Result<void> {
        // "path":"…", a comma before all but the first.
        if (!room.make(json::json_string_bytes(path) + 4)) return fail(body_too_large(doing, *room.refused(), limit));
        const std::size_t member = body.size();
        if (files > 0) body.push_back(',');
        body.push_back('"');
        json::append_json_string_piece(body, path);
        body += "\":\"";
        if (tap.begin) tap.begin(path, text.in_pieces());
        std::uint64_t bytes = 0;
        auto read = text.read([&](std::string_view piece) {
          if (room.refused()) return;
          const std::uint64_t escaped = json::json_string_bytes(piece) - 2;
          if (!room.make(escaped + 1)) return;
          json::append_json_string_piece(body, piece);
          room.count(piece.size(), escaped);
          bytes += piece.size();
          if (tap.piece) tap.piece(piece);
        });
        if (room.refused()) return fail(body_too_large(doing, *room.refused(), limit));
        if (!read) return fail(read.error());
        if (!*read) {
          // Left out after all: the member goes, as if never begun.
          body.resize(member);
          if (tap.drop) tap.drop(path);
          return {};
        }
        body.push_back('"');
        if (tap.end) tap.end(path, bytes);
        ++files;
        return {};
      },
      before_step, left_out);
  if (!visited) return fail(visited.error());
  return files;
}

}  // namespace varnex::sync
