// The ignore rules of a project scan: ".gitignore" and ".varnexignore" files
// read folder by folder, their lines compiled into patterns, and the question
// whether a folder is excluded and by which rule.
//
// Matching is case-sensitive and works on code points; paths are relative to
// the project folder with "/" separators. A rule set belongs to one scan on
// one thread; nothing here is shared or locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnex::collect_ignore {

// Read in every listed folder, in this order.
inline constexpr std::string_view kGitIgnoreName = ".gitignore";
inline constexpr std::string_view kVarnexIgnoreName = ".varnexignore";

inline constexpr std::size_t kIgnoreFileMaxBytes = 262'144;  // a larger file is not read at all
inline constexpr std::size_t kIgnoreRulesMax = 5'000;        // all files of one scan together
inline constexpr std::size_t kIgnorePatternMaxChars = 1'024;  // after trimming; longer lines give no rule
inline constexpr std::size_t kIgnoredDetailMaxUnits = 200;   // UTF-16 units of a rule's description

// Orders two UTF-8 texts by their UTF-16 code units, a prefix first: the
// same as byte order except that a character above U+FFFF sorts before one
// from U+E000 to U+FFFF. Negative, zero or positive.
int compare_utf16(std::string_view a, std::string_view b);

// The code points of UTF-8 text, each ill-formed subpart one U+FFFD.
std::u32string to_code_points(std::string_view text);

struct PatternToken {
  enum class Kind : std::uint8_t {
    Literal,     // exactly `literal`
    AnyOne,      // "?": one character but "/"
    Star,        // "*": a run without "/", the empty run included
    Everything,  // "**" alone or "/**" at the end: all that is left
    AnyFolders,  // "**/" at the start or after "/": zero or more whole folders
    Class,       // "[...]": one character but "/" in (or, negated, not in) the ranges
  };
  Kind kind = Kind::Literal;
  char32_t literal = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive; low above high matches nothing

  bool operator==(const PatternToken&) const = default;
};

std::vector<PatternToken> compile_ignore_pattern(std::u32string_view pattern);

struct IgnoreRule {
  std::string base;     // the folder holding the file, "" for the project folder
  std::string file;     // ".gitignore" or ".varnexignore"
  std::string pattern;  // as written, markers removed; for the description only
  std::vector<PatternToken> tokens;
  bool negate = false;    // the line began with "!"
  bool dir_only = false;  // the line ended with "/"
  bool anchored = false;  // a "/" remained once the trailing ones were removed
};

// One line of an ignore file (without its "\n"); nothing for blank lines,
// comments, over-long lines and lines that leave no pattern.
std::optional<IgnoreRule> parse_ignore_line(std::string_view line, std::string_view base, std::string_view file);

// True when `a` goes before `b`: shallower base first, then bases in UTF-16
// order, then ".gitignore" before ".varnexignore". Equal rules keep the
// order they were added in (the set is sorted stably).
bool rule_order(const IgnoreRule& a, const IgnoreRule& b);

// The rules gathered during one scan, kept sorted by rule_order. It starts
// empty and only grows, never past kIgnoreRulesMax.
struct IgnoreRuleSet {
  std::vector<IgnoreRule> rules;
  bool empty() const { return rules.empty(); }
};

// Adds the rules of one ignore file's bytes, within what is left of the
// budget, in line order, and sorts the set again. A leading byte-order mark
// is dropped; ill-formed UTF-8 becomes U+FFFD.
void add_ignore_text(IgnoreRuleSet& set, std::string_view bytes, std::string_view base, std::string_view file);

// Reads the ignore file `name` of the open folder `dir_fd` and adds its rules
// (add_ignore_text) with the given base. The file is passed over without a
// trace when it cannot be opened or read, is a link, is not a regular file
// (a folder, a FIFO, a device) or holds more than kIgnoreFileMaxBytes. It is
// opened without following a link and without waiting, so a FIFO of that
// name cannot stall the scan, and never more than one byte past the limit is
// read.
void load_ignore_file(IgnoreRuleSet& set, int dir_fd, std::string_view name, std::string_view base);

// The failed (token, character) states of one rule's matching, shared by all
// its start positions: key c + t·(n+1).
class MatchMemo {
 public:
  void reset(std::size_t tokens, std::size_t chars);
  bool failed(std::size_t t, std::size_t c) const;
  void mark_failed(std::size_t t, std::size_t c);

  // States evaluated (entered and not answered by the memo) since the last
  // reset; tests read it to show the bound of (m+1)·(n+1).
  std::size_t states_evaluated = 0;

  // A "*" whose every start from `from` to the end of that folder name
  // (`to`, a "/" or the end) failed for the tokens from t on: the same
  // failed states, kept as one run per t so a later "*" over the same name
  // stops at once.
  bool run_failed(std::size_t t, std::size_t c) const;
  std::size_t run_end(std::size_t t) const { return run_to_[t]; }
  void mark_run_failed(std::size_t t, std::size_t from, std::size_t to);

 private:
  static constexpr std::size_t kNoRun = static_cast<std::size_t>(-1);
  std::size_t width_ = 1;
  std::vector<std::uint64_t> bits_;
  std::vector<std::size_t> run_from_;
  std::vector<std::size_t> run_to_;
};

// Whether tokens[t..] match chars[c..] entirely.
bool match_ignore_pattern(std::span<const PatternToken> tokens, std::u32string_view chars, std::size_t t,
                          std::size_t c, MatchMemo& memo);

struct IgnoreVerdict {
  bool ignored = false;
  const IgnoreRule* rule = nullptr;  // the last rule that matched; points into the set
};

// The verdict of the set on a folder path: the last matching rule decides.
IgnoreVerdict is_ignored(const IgnoreRuleSet& set, std::string_view path);

// "<file's relative path>: <pattern>[/]", cut to kIgnoredDetailMaxUnits
// UTF-16 units (a pair cut in two leaves U+FFFD for its first half).
std::string describe_ignore_rule(const IgnoreRule& rule);

// The paths that name a ".gitattributes" file (exactly, or ending in
// "/.gitattributes"; case-sensitive), in order.
std::vector<std::string> keep_gitattributes_paths(const std::vector<std::string>& paths);

}  // namespace varnex::collect_ignore
