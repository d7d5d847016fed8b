// Conformance with the public JSONTestSuite parsing corpus (read from the
// shared test data folder when it is there), plus representative cases of
// our own that always run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "support.hpp"
#include "support/ci.hpp"

namespace varnex::testing_records {
namespace {

namespace fs = std::filesystem;

// A set variable wins outright: there is no second try at the source-relative folder when the one
// it names does not exist. The fallback is a folder beside the source tree, not inside it.
fs::path corpus_dir() {
  if (const char* dir = std::getenv("VARNEX_TESTDATA_DIR")) return fs::path(dir) / "JSONTestSuite" / "test_parsing";
  return fs::path(VARNEX_SOURCE_DIR) / ".." / "shared" / "testdata" / "JSONTestSuite" / "test_parsing";
}

// Opened in binary so that line endings and invalid bytes reach the reader unchanged; the recorded
// columns depend on the exact bytes. A file that cannot be opened yields an empty text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Folds success and failure into one string, so a table can hold either "accepted" or the full
// message with its position.
std::string outcome(std::string_view text) {
  auto v = json::read_json_value(text);
  return v ? "accepted" : v.error().display();
}

// The same text as the value of a member that the record does not declare:
// read over for its form only.
bool accepted_when_skipped(const std::string& text) {
  // The text is pasted in unescaped, so a broken one breaks the whole object. The newline after it
  // stops a string left open from running on into the next member, since a JSON string cannot hold
  // a raw newline. Inner requires `name`, which comes after the pasted text, so success also
  // proves that reading resumed at the right place.
  return json::read_json<Inner>("{\"skipped\":" + text + "\n,\"name\":\"x\"}").has_value();
}

// What the implementation-defined files do here: numbers too large for a
// double are refused, too small ones read as zero, integers beyond 64 bits
// read as floating point; lone surrogates, bytes that are not UTF-8, other
// encodings, a byte-order mark and nesting deeper than 127 are refused.
const std::map<std::string, std::string> kImplementationDefined = {
    {"i_number_double_huge_neg_exp.json", "accepted"},
    {"i_number_huge_exp.json", "number out of range at line 1 column 136"},
    {"i_number_neg_int_huge_exp.json", "number out of range at line 1 column 9"},
    {"i_number_pos_double_huge_exp.json", "number out of range at line 1 column 10"},
    {"i_number_real_neg_overflow.json", "number out of range at line 1 column 15"},
    {"i_number_real_pos_overflow.json", "number out of range at line 1 column 14"},
    {"i_number_real_underflow.json", "accepted"},
    {"i_number_too_big_neg_int.json", "accepted"},
    {"i_number_too_big_pos_int.json", "accepted"},
    {"i_number_very_big_negative_int.json", "accepted"},
    {"i_object_key_lone_2nd_surrogate.json", "lone leading surrogate in hex escape at line 1 column 8"},
    {"i_string_1st_surrogate_but_2nd_missing.json", "unexpected end of hex escape at line 1 column 9"},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", "lone leading surrogate in hex escape at line 1 column 14"},
    {"i_string_UTF-16LE_with_BOM.json", "expected value at line 1 column 1"},
    {"i_string_UTF-8_invalid_sequence.json", "invalid unicode code point at line 1 column 9"},
    {"i_string_UTF8_surrogate_U+D800.json", "invalid unicode code point at line 1 column 6"},
    {"i_string_incomplete_surrogate_and_escape_valid.json", "unexpected end of hex escape at line 1 column 10"},
    {"i_string_incomplete_surrogate_pair.json", "lone leading surrogate in hex escape at line 1 column 8"},
    {"i_string_incomplete_surrogates_escape_valid.json", "lone leading surrogate in hex escape at line 1 column 14"},
    {"i_string_invalid_lonely_surrogate.json", "unexpected end of hex escape at line 1 column 9"},
    {"i_string_invalid_surrogate.json", "unexpected end of hex escape at line 1 column 9"},
    {"i_string_invalid_utf-8.json", "invalid unicode code point at line 1 column 4"},
    {"i_string_inverted_surrogates_U+1D11E.json", "lone leading surrogate in hex escape at line 1 column 8"},
    {"i_string_iso_latin_1.json", "invalid unicode code point at line 1 column 4"},
    {"i_string_lone_second_surrogate.json", "lone leading surrogate in hex escape at line 1 column 8"},
    {"i_string_lone_utf8_continuation_byte.json", "invalid unicode code point at line 1 column 4"},
    {"i_string_not_in_unicode_range.json", "invalid unicode code point at line 1 column 7"},
    {"i_string_overlong_sequence_2_bytes.json", "invalid unicode code point at line 1 column 5"},
    {"i_string_overlong_sequence_6_bytes.json", "invalid unicode code point at line 1 column 9"},
    {"i_string_overlong_sequence_6_bytes_null.json", "invalid unicode code point at line 1 column 9"},
    {"i_string_truncated-utf-8.json", "invalid unicode code point at line 1 column 5"},
    {"i_string_utf16BE_no_BOM.json", "expected value at line 1 column 1"},
    {"i_string_utf16LE_no_BOM.json", "expected value at line 1 column 2"},
    {"i_structure_500_nested_arrays.json", "recursion limit exceeded at line 1 column 128"},
    {"i_structure_UTF-8_BOM_empty_object.json", "expected value at line 1 column 1"},
};

TEST(Conformance, PublicParsingCorpus) {
  const fs::path dir = corpus_dir();
  // Checked before the loop because a directory iterator throws when its folder does not exist.
  if (!fs::is_directory(dir)) {
    VARNEX_SKIP_UNLESS_CI("JSONTestSuite corpus not found at "
                          << dir << " (set VARNEX_TESTDATA_DIR to the shared test data folder to run it)");
  }
  // Collects the names met in the folder, so that the table can be checked against the corpus in
  // the other direction after the loop.
  std::set<std::string> seen_implementation_defined;
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Other files in the folder are passed over and not counted. A name that gets past this check
    // is not empty, so its first character can be read below.
    if (entry.path().extension() != ".json") continue;
    ++files;
    const std::string text = slurp(entry.path());
    const std::string result = outcome(text);
    // The first letter of a corpus file name gives its kind: y must be accepted, n must be
    // refused, and i is left to the parser and looked up in the table.
    switch (name[0]) {
      case 'y':
        EXPECT_EQ(result, "accepted") << name;
        EXPECT_TRUE(accepted_when_skipped(text)) << name;
        break;
      case 'n':
        EXPECT_NE(result, "accepted") << name;
        // Skipping a member must not be laxer about form than reading it, so a refused text has to
        // fail here too.
        EXPECT_FALSE(accepted_when_skipped(text)) << name;
        break;
      // The skipped reading is not compared for this kind, because it may differ: a number out of
      // range is refused when read but passes when skipped.
      case 'i': {
        seen_implementation_defined.insert(name);
        auto it = kImplementationDefined.find(name);
        // Has to be an ASSERT: it leaves the test before the end iterator is dereferenced on the
        // next line. A corpus file without a recorded outcome therefore also ends the run over the
        // remaining files.
        ASSERT_NE(it, kImplementationDefined.end()) << "no recorded outcome for " << name;
        EXPECT_EQ(result, it->second) << name;
        break;
      }
      default: break;
    }
  }
  // A folder that exists but holds no .json file would go through the loop without a single check.
  EXPECT_GT(files, 0u);
  // Finds table entries whose file is gone or renamed. EXPECT lets one run list them all.
  for (const auto& [name, expected] : kImplementationDefined) {
    EXPECT_TRUE(seen_implementation_defined.count(name)) << name << " is recorded but not in the corpus";
  }
}

// Our own representative cases, in the corpus' three kinds.
TEST(Conformance, RepresentativeCases) {
  // Includes edges of the grammar: a negative zero, an exponent so small that the number reads as
  // zero, an empty key, and the highest code point, U+10FFFF, both as a surrogate pair and as raw
  // UTF-8.
  const std::vector<std::string> accepted = {
      "[]", "{}", "[[]   ]", "\"\"", "0", "-0", "-0.0e+1", "1E22", "123e-10000000", "[1,-1,0.5,1e1,1E+1,1e-1]",
      "{\"\":0,\"a\":{\"b\":[null,true,false]}}", "\"\\u0000\\uFFFF\\uDBFF\\uDFFF\"", "\"\xf4\x8f\xbf\xbf\"",
      "\" \\/\\\\\\\"\\b\\f\\n\\r\\t\"", " \t\r\n[\"x\"] \t\r\n",
  };
  for (const auto& text : accepted) {
    EXPECT_EQ(outcome(text), "accepted") << text;
    EXPECT_TRUE(accepted_when_skipped(text)) << text;
  }
  // Near misses of valid JSON: leading zeros, bare dots, trailing commas, a raw tab inside a
  // string, a form feed used as white space, an overlong UTF-8 sequence and one beyond U+10FFFF.
  const std::vector<std::string> refused = {
      "", " ", "[", "]", "[1,]", "[,]", "{\"a\"}", "{\"a\":}", "{,}", "{'a':1}", "[01]", "[1.]", "[.1]", "[+1]",
      "[1e]", "[-]", "[0x1]", "[Infinity]", "[NaN]", "[\"\t\"]", "\"\\'\"", "\"\\u00G0\"", "[True]", "[1]x",
      "[\f]", "\"\xc0\xaf\"", "\"\xf5\x80\x80\x80\"", "{\"a\":1}}", "\"", "[\"a\",", "{\"a\":1,,\"b\":2}",
  };
  for (const auto& text : refused) {
    // Only the refusal is checked, not its message, so the wording may change without touching
    // this list.
    EXPECT_NE(outcome(text), "accepted") << text;
    EXPECT_FALSE(accepted_when_skipped(text)) << text;
  }
  // implementation-defined, as recorded above for the corpus
  EXPECT_EQ(outcome("[1e999]"), "number out of range at line 1 column 6");
  // Column 9 is the closing quote, found where the second half of the surrogate pair should start.
  EXPECT_EQ(outcome("[\"\\uD800\"]"), "unexpected end of hex escape at line 1 column 9");
  EXPECT_EQ(outcome("\xEF\xBB\xBF{}"), "expected value at line 1 column 1");
  // a skipped value is read for its form only: range and surrogates pass
  EXPECT_TRUE(accepted_when_skipped("[1e999]"));
  EXPECT_TRUE(accepted_when_skipped("[\"\\uD800\"]"));
  // The nesting limit does not apply to a skipped value either: read as a value, 500 nested arrays
  // are refused at the 128th bracket.
  EXPECT_TRUE(accepted_when_skipped(std::string(500, '[') + std::string(500, ']')));
}

}  // namespace
}  // namespace varnex::testing_records
