/*
 * Turns the text of ignore files into an ordered rule list and answers whether a path is excluded
 * and by which rule. Bytes are cut into lines, a line becomes a rule with compiled tokens, and the
 * rule joins a set kept sorted so that later rules override earlier ones. A query walks that set
 * from its end and runs a backtracking matcher over code points, with a memo of failed states to
 * keep repeated work bounded. Rules must be loaded before the query that should see them, and a
 * verdict points into the set, so it lasts only until the set changes.
 */
#include "collect_ignore/ignore_rules.hpp"


#include <algorithm>

#include "files/file_read.hpp"
#include "util/unicode.hpp"

namespace varnex::collect_ignore {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The first UTF-16 unit of a code point: itself, or its high surrogate.
constexpr char32_t first_unit(char32_t c) { return c < 0x10000 ? c : 0xD800 + ((c - 0x10000) >> 10); }

bool is_continuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// Callers loop until `pos` reaches the end of the text, so they rely on decode_utf8_at moving
// `pos` on ill-formed input too.
char32_t decode_or_replacement(std::string_view text, std::size_t& pos) {
  const auto c = decode_utf8_at(text, pos);
  return c ? *c : kReplacement;
}

// "" gives 0, "a" gives 1 and "a/b" gives 2.
std::size_t base_depth(std::string_view base) {
  if (base.empty()) return 0;
  return static_cast<std::size_t>(std::count(base.begin(), base.end(), '/')) + 1;
}

int file_rank(std::string_view file) { return file == kGitIgnoreName ? 0 : 1; }

// Reads one class item at `j` (a character, or "\" and the one after it); a
// "\" that ends the pattern stands for itself. `escaped` tells which it was.
char32_t read_class_char(std::u32string_view p, std::size_t& j, bool& escaped) {
  if (p[j] == U'\\' && j + 1 < p.size()) {
    escaped = true;
    j += 2;
    return p[j - 1];
  }
  escaped = false;
  return p[j++];
}

// The class that starts after the "[" at `open`, or nothing when the "["
// is an ordinary character; on success `next` is just past the "]".
std::optional<PatternToken> read_class(std::u32string_view p, std::size_t open, std::size_t& next) {
  const std::size_t n = p.size();
  PatternToken token;
  token.kind = PatternToken::Kind::Class;
  std::size_t j = open + 1;
  if (j < n && (p[j] == U'!' || p[j] == U'^')) {
    token.negated = true;
    ++j;
  }
  // A "]" in first place, also right after "!" or "^", is a member and not the end: "[]a]" holds
  // "]" and "a".
  bool first = true;
  for (;;) {
    if (j >= n) return std::nullopt;  // never closed
    if (!first && p[j] == U']') {
      next = j + 1;
      return token;
    }
    first = false;
    bool escaped = false;
    const char32_t low = read_class_char(p, j, escaped);
    // A bare "/" cancels the class, and the caller then takes the "[" as a literal and parses on
    // from the character after it.
    if (low == U'/' && !escaped) return std::nullopt;
    // A "-" makes a range only with an upper end after it: "[a-c]" is one range, while "[a-]"
    // holds "a" and "-".
    if (j + 1 < n && p[j] == U'-' && p[j + 1] != U']') {
      ++j;
      const char32_t high = read_class_char(p, j, escaped);
      if (high == U'/') return std::nullopt;
      token.ranges.emplace_back(low, high);
    } else {
      token.ranges.emplace_back(low, low);
    }
  }
}

PatternToken simple(PatternToken::Kind kind, char32_t literal = 0) {
  PatternToken token;
  token.kind = kind;
  token.literal = literal;
  return token;
}

bool class_holds(const PatternToken& token, char32_t c) {
  bool in = false;
  for (const auto& [low, high] : token.ranges) {
    if (low <= c && c <= high) {
      in = true;
      break;
    }
  }
  // For a negated class the result flips, so a character outside the listed ranges is the one that
  // matches.
  return in != token.negated;
}

}  // namespace

// Finds the first differing byte, steps back to the start of its character and compares the first
// UTF-16 units there. U+10000 goes before U+FFFD although its bytes are larger, because its high
// surrogate is 0xD800.
int compare_utf16(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < common && a[i] == b[i]) ++i;
  if (i == common) {
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
  }
  // Byte order is code point order; only the first differing characters
  // decide, and they begin at the same place in both texts.
  std::size_t start = i;
  while (start > 0 && is_continuation(a[start])) --start;
  std::size_t pa = start;
  std::size_t pb = start;
  const char32_t ca = decode_or_replacement(a, pa);
  const char32_t cb = decode_or_replacement(b, pb);
  // Different ill-formed bytes can both decode to U+FFFD; the raw bytes then decide, so unequal
  // texts do not compare as equal.
  if (ca == cb) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  const char32_t ua = first_unit(ca);
  const char32_t ub = first_unit(cb);
  if (ua != ub) return ua < ub ? -1 : 1;
  // Both characters share a high surrogate, as U+10000 and U+10001 do, and their low surrogates
  // follow code point order.
  return ca < cb ? -1 : 1;
}

std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(decode_or_replacement(text, pos));
  return out;
}

std::vector<PatternToken> compile_ignore_pattern(std::u32string_view p) {
  using Kind = PatternToken::Kind;
  std::vector<PatternToken> tokens;
  const std::size_t n = p.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t ch = p[i];
    if (ch == U'*' && i + 1 < n && p[i + 1] == U'*') {
      if (i == 0) {
        if (n == 2) {
          tokens.push_back(simple(Kind::Everything));
          i = 2;
          continue;
        }
        // Index 2 exists here: two stars were seen at the start and a length of exactly 2 was
        // handled above.
        if (p[2] == U'/') {
          tokens.push_back(simple(Kind::AnyFolders));
          i = 3;
          continue;
        }
      } else if (p[i - 1] == U'/') {
        if (i + 2 == n) {
          tokens.push_back(simple(Kind::Everything));
          i = n;
          continue;
        }
        if (p[i + 2] == U'/') {
          tokens.push_back(simple(Kind::AnyFolders));
          i += 3;
          continue;
        }
      }
      // Otherwise the run acts as a single "*".
    }
    switch (ch) {
      case U'*':
        while (i < n && p[i] == U'*') ++i;
        // The whole run of stars gives one token, so "a***b" costs the matcher no more than "a*b".
        tokens.push_back(simple(Kind::Star));
        break;
      case U'?':
        tokens.push_back(simple(Kind::AnyOne));
        ++i;
        break;
      case U'[': {
        std::size_t next = 0;
        if (auto cls = read_class(p, i, next)) {
          tokens.push_back(std::move(*cls));
          i = next;
        } else {
          tokens.push_back(simple(Kind::Literal, U'['));
          ++i;
        }
        break;
      }
      case U'\\':
        if (i + 1 < n) {
          tokens.push_back(simple(Kind::Literal, p[i + 1]));
          i += 2;
        } else {
          tokens.push_back(simple(Kind::Literal, U'\\'));
          ++i;
        }
        break;
      default:
        tokens.push_back(simple(Kind::Literal, ch));
        ++i;
        break;
    }
  }
  return tokens;
}

std::optional<IgnoreRule> parse_ignore_line(std::string_view line, std::string_view base, std::string_view file) {
  // Files with "\r\n" line ends leave the "\r" here; it has to go first or it would hide trailing
  // spaces and a final "/".
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  while (!line.empty() && line.back() == ' ') {
    if (line.size() >= 2 && line[line.size() - 2] == '\\') break;  // "\ " keeps its space
    line.remove_suffix(1);
  }
  if (line.empty() || line.front() == '#') return std::nullopt;
  if (count_scalar_values(line) > kIgnorePatternMaxChars) return std::nullopt;

  IgnoreRule rule;
  std::string_view text = line;
  if (text.front() == '!') {
    rule.negate = true;
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
  } else if (text.starts_with("\\!") || text.starts_with("\\#")) {
    text.remove_prefix(1);
  }
  if (text.back() == '/') {
    rule.dir_only = true;
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
  }
  // Decided after the trailing slashes go and before the leading ones do: "build/" stays
  // unanchored, while "/build" is anchored although its pattern ends up as "build". Swapping these
  // steps would lose that difference.
  rule.anchored = text.find('/') != std::string_view::npos;
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;

  rule.base = base;
  rule.file = file;
  rule.pattern = text;
  rule.tokens = compile_ignore_pattern(to_code_points(text));
  return rule;
}

// Since the last match wins, this order lets a deeper folder's file override a shallower one, and
// ".varnexignore" override ".gitignore" in the same folder.
bool rule_order(const IgnoreRule& a, const IgnoreRule& b) {
  const std::size_t da = base_depth(a.base);
  const std::size_t db = base_depth(b.base);
  if (da != db) return da < db;
  if (const int c = compare_utf16(a.base, b.base); c != 0) return c < 0;
  return file_rank(a.file) < file_rank(b.file);
}

void add_ignore_text(IgnoreRuleSet& set, std::string_view bytes, std::string_view base, std::string_view file) {
  if (set.rules.size() >= kIgnoreRulesMax) return;
  // Only lines that yield a rule use up the budget; comments and blank lines are free.
  std::size_t budget = kIgnoreRulesMax - set.rules.size();
  const std::string text = utf8_lossy(bytes);
  std::string_view rest = text;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);

  std::vector<IgnoreRule> added;
  while (budget > 0) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (auto rule = parse_ignore_line(line, base, file)) {
      added.push_back(std::move(*rule));
      --budget;
    }
    // The last line may lack a "\n". When the text ends with one, the final pass sees an empty
    // line, which gives no rule.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // The search below reads added.front(), so an empty batch must stop here.
  if (added.empty()) return;
  // The set is sorted and the new rules share one (base, file) key, so a
  // stable sort of the whole set puts them right after the rules that do
  // not come after them, in line order.
  const auto at = std::upper_bound(set.rules.begin(), set.rules.end(), added.front(), rule_order);
  // Inserting can move the stored rules, so a rule pointer from an earlier verdict must not be
  // used afterwards.
  set.rules.insert(at, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

void load_ignore_file(IgnoreRuleSet& set, int dir_fd, std::string_view name, std::string_view base) {
  // A full set could take nothing from the file, so the disk is not touched.
  if (set.rules.size() >= kIgnoreRulesMax) return;
  // The read takes a C string, and a string_view need not end in a null character.
  const std::string file_name(name);
  const BoundedRead read = read_bounded_file_at(dir_fd, file_name.c_str(), kIgnoreFileMaxBytes, FinalLink::Refuse);
  if (read.status == BoundedReadStatus::Read) add_ignore_text(set, read.bytes, base, name);
}

// Both indexes may stand one past their last element, hence the added ones: 3 tokens and 5
// characters give a width of 6 and 24 states, which fit in one 64-bit word. Must run before a
// rule's first match, as it sizes the tables.
void MatchMemo::reset(std::size_t tokens, std::size_t chars) {
  width_ = chars + 1;
  const std::size_t states = (tokens + 1) * width_;
  bits_.assign((states + 63) / 64, 0);
  run_from_.assign(tokens + 1, kNoRun);
  run_to_.assign(tokens + 1, 0);
  states_evaluated = 0;
}

bool MatchMemo::failed(std::size_t t, std::size_t c) const {
  const std::size_t key = c + t * width_;
  return (bits_[key / 64] >> (key % 64)) & 1U;
}

void MatchMemo::mark_failed(std::size_t t, std::size_t c) {
  const std::size_t key = c + t * width_;
  bits_[key / 64] |= std::uint64_t{1} << (key % 64);
}

bool MatchMemo::run_failed(std::size_t t, std::size_t c) const {
  return run_from_[t] != kNoRun && run_from_[t] <= c && c <= run_to_[t];
}

// Replaces the run held for `t`; the failed states of an older run remain in the bit table.
void MatchMemo::mark_run_failed(std::size_t t, std::size_t from, std::size_t to) {
  run_from_[t] = from;
  run_to_[t] = to;
}

// Walks single-character tokens in a loop and calls itself only where Star or AnyFolders leaves a
// choice. A nested call starts at a later token, so the pattern's length bounds the depth. Only
// failures are remembered, since one success ends the whole search.
bool match_ignore_pattern(std::span<const PatternToken> tokens, std::u32string_view chars, std::size_t t,
                          std::size_t c, MatchMemo& memo) {
  using Kind = PatternToken::Kind;
  const std::size_t m = tokens.size();
  const std::size_t n = chars.size();
  if (memo.failed(t, c)) return false;
  ++memo.states_evaluated;
  // `t` and `c` move on in the loop, but a failure must be recorded for the state this call was
  // entered with.
  const std::size_t t0 = t;
  const std::size_t c0 = c;
  auto fail = [&] {
    memo.mark_failed(t0, c0);
    return false;
  };

  while (t < m) {
    const PatternToken& token = tokens[t++];
    switch (token.kind) {
      case Kind::Literal:
        if (c >= n || chars[c] != token.literal) return fail();
        ++c;
        break;
      case Kind::AnyOne:
        if (c >= n || chars[c] == U'/') return fail();
        ++c;
        break;
      case Kind::Class:
        if (c >= n || chars[c] == U'/' || !class_holds(token, chars[c])) return fail();
        ++c;
        break;
      case Kind::Star: {
        // Every start from p up to the end of this folder name was tried and
        // failed when a run is on record for t; a start inside it fails too.
        for (std::size_t p = c;; ++p) {
          if (memo.run_failed(t, p)) {
            // Starts from `c` up to `p` failed in this loop and those from `p` to the run's end
            // failed earlier, so together they form one run from `c`.
            memo.mark_run_failed(t, c, memo.run_end(t));
            return fail();
          }
          if (match_ignore_pattern(tokens, chars, t, p, memo)) return true;
          // The position of the "/" or the end is itself tried before stopping, because the next
          // token may match there. Testing `p == n` first keeps the read of chars[p] in range.
          if (p == n || chars[p] == U'/') {
            memo.mark_run_failed(t, c, p);
            return fail();
          }
        }
      }
      case Kind::Everything:
        return true;
      case Kind::AnyFolders:
        if (match_ignore_pattern(tokens, chars, t, c, memo)) return true;
        if (c == n) return fail();
        for (std::size_t p = c + 1; p <= n; ++p) {
          if (chars[p - 1] == U'/' && match_ignore_pattern(tokens, chars, t, p, memo)) return true;
        }
        return fail();
    }
  }
  // Leftover characters are a failure, so "build" does not match "build/out".
  return c == n ? true : fail();
}

// The path is taken to be a folder's, so `dir_only` plays no part in the verdict.
IgnoreVerdict is_ignored(const IgnoreRuleSet& set, std::string_view path) {
  std::u32string chars;
  bool decoded = false;
  MatchMemo memo;
  // The last matching rule decides, so the first match from the end does.
  for (auto it = set.rules.rbegin(); it != set.rules.rend(); ++it) {
    const IgnoreRule& rule = *it;
    std::size_t skip_bytes = 0;
    if (!rule.base.empty()) {
      // A rule reaches only what lies below its base: base "a" covers "a/b" but neither "a" nor
      // "ab". The length test comes first so that the index is in range.
      if (path.size() <= rule.base.size() || !path.starts_with(rule.base) || path[rule.base.size()] != '/') continue;
      skip_bytes = rule.base.size() + 1;
    }
    if (!decoded) {
      chars = to_code_points(path);
      decoded = true;
    }
    // `chars` is indexed by code point while the base was measured in bytes: "é/" is 3 bytes but 2
    // characters.
    const std::size_t skip_chars = skip_bytes == 0 ? 0 : count_scalar_values(path.substr(0, skip_bytes));
    const std::u32string_view subject = std::u32string_view(chars).substr(skip_chars);
    // Token positions mean something else in another rule, so old failures must be cleared; the
    // start positions below share one memo.
    memo.reset(rule.tokens.size(), subject.size());
    bool matched = match_ignore_pattern(rule.tokens, subject, 0, 0, memo);
    // An unanchored pattern may begin at any folder name: "build" on "a/b/build" is tried at 0, 2
    // and 4.
    for (std::size_t c = 0; !matched && !rule.anchored && c < subject.size(); ++c) {
      if (subject[c] == U'/') matched = match_ignore_pattern(rule.tokens, subject, 0, c + 1, memo);
    }
    // A negated rule also ends the search; the verdict is then not ignored, with that rule still
    // reported.
    if (matched) return {!rule.negate, &rule};
  }
  return {};
}

std::string describe_ignore_rule(const IgnoreRule& rule) {
  std::string text = rule.base.empty() ? rule.file : rule.base + "/" + rule.file;
  text += ": ";
  text += rule.pattern;
  // The parser removed this "/" from the pattern. A leading "!" or "/" was removed as well and is
  // not put back.
  if (rule.dir_only) text += "/";

  std::string out;
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decode_or_replacement(text, pos);
    const std::size_t width = c < 0x10000 ? 1 : 2;
    // With 199 units written, a character needing a pair would make 201, so U+FFFD takes the last
    // unit and the text ends at 200.
    if (units + width > kIgnoredDetailMaxUnits) {
      if (units < kIgnoredDetailMaxUnits) append_utf8(out, kReplacement);  // the pair's first half
      break;
    }
    append_utf8(out, c);
    units += width;
  }
  return out;
}

std::vector<std::string> keep_gitattributes_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  for (const auto& path : paths) {
    // The "/" in the suffix keeps out names that merely end alike, such as "x.gitattributes".
    if (path == ".gitattributes" || path.ends_with("/.gitattributes")) kept.push_back(path);
  }
  return kept;
}

}  // namespace varnex::collect_ignore
