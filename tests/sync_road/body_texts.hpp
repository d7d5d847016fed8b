// Workspace files whose texts take every form a JSON body escapes, for the
// bodies written straight from the files: names in an order that differs
// from their order name by name, every kind of escape, NUL bytes, non-ASCII
// text, and files read a piece at a time whose pieces end inside a
// character or beside an escape, or whose escapes outgrow the room their
// sizes gave.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sync/workspace_snapshot.hpp"

namespace varnex::testing_support {

inline std::vector<std::pair<std::string, std::string>> body_text_files() {
  constexpr std::size_t kPiece = sync::kSnapshotPieceBytes;
  const std::size_t large = static_cast<std::size_t>(sync::kStreamFromBytes) + kPiece / 2;
  // `special` ending `before` bytes short of each piece's end.
  const auto around_pieces = [&](std::string_view special, std::size_t before) {
    std::string text;
    for (std::size_t piece = 1; text.size() < large; ++piece) {
      text.append(piece * kPiece - before - text.size(), 'a');
      text += special;
    }
    return text;
  };
  std::string half_escapes(large / 2, 'p');
  while (half_escapes.size() < large) half_escapes += "\"\x01\n";
  std::string escapes;
  while (escapes.size() < (200 << 10)) escapes += "say \"\\\" \x01\t\n\x1f;\xc3\xa9";
  return {
      {"a-b", "dash"},
      {"a.txt", "quote \" back\\slash / slash"},
      {"a/b", "line\nfeed\r\ttab\b\f"},
      {"a/c d/\xc3\xa9t\xc3\xa9.md", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80"},
      {"ctl", std::string("nul\0 unit\x1f del\x7f", 15)},
      {"empty", ""},
      {"Z", "upper before lower"},
      {"big/escapes.txt", escapes},
      {"big/zeros.bin", std::string(150 << 10, '\0')},
      {"cut/char2.txt", around_pieces("\xc3\xa9", 1)},
      {"cut/char3.txt", around_pieces("\xe2\x9c\x93", 2)},
      {"cut/char4.txt", around_pieces("\xf0\x9f\x98\x80", 1)},
      {"cut/char4b.txt", around_pieces("\xf0\x9f\x98\x80", 3)},
      {"cut/escape-last.txt", around_pieces("\n", 1)},
      {"cut/escape-first.txt", around_pieces(std::string_view("\0\"", 2), 0)},
      {"large/half-escapes.txt", half_escapes},
      {"large/zeros.bin", std::string(large, '\0')},
  };
}

// Where a body written from the files first differs from the one expected.
inline std::string first_difference(const std::string& got, const std::string& expected) {
  const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
  return "the body differs at byte " + std::to_string(at);
}

// Files read a piece at a time whose bytes stop being UTF-8 only after
// their first pieces, which a body written from the files has taken by
// then: the first of all the files in path order, one between others and
// the last. The snapshot leaves each out, named as not text.
inline std::vector<std::pair<std::string, std::string>> late_fault_files() {
  const std::size_t large = static_cast<std::size_t>(sync::kStreamFromBytes) + 10;
  return {
      {"0-late-fault.txt", std::string(large - 5, 'a') + "\xff and"},
      {"cut/late-fault.txt", std::string(large, 'b') + "\xc0\x80"},
      {"zz-unfinished.txt", std::string(large, 'c') + "\xe2\x9c"},
  };
}

}  // namespace varnex::testing_support
