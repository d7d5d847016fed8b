/*
 * Pins the failure text, position and resulting value of reading JSON directly from text. Tables
 * pair an input with its expected text, and loops pass the rows to text_result for one target
 * type, where success shows as "ok". Direct json::read_json and json::read_json_value calls then
 * compare the decoded fields. Columns count the bytes consumed on the current line, so a change in
 * how far the reader looks ahead shows up here. The Kinds cases share kGoodKinds, from which
 * kinds_text builds an object with one value swapped.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "records/json/repeated_keys.hpp"
#include "support.hpp"

namespace varnex::testing_records {
namespace {

struct TextCase {
  std::string text;
  std::string expected;  // display text, or "ok"
};

// Each syntax failure, with the position where reading stopped.
TEST(TextReaderSyntax, EachFailureHasItsTextAndPosition) {
  const std::vector<TextCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nulx", "expected ident at line 1 column 4"},
      {"{\n  \"a\": trux\n}", "expected ident at line 2 column 11"},
      {"x", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
      {std::string(127, '[') + std::string(127, ']'), "ok"},
      {" {\"a\" : [1, -2, 3.5e-1, true, null, \"\\ud834\\udd1e\"]}\r\n\t", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_result<nlohmann::json>(c.text), c.expected) << c.text;
  }
}

// A whole number keeps an integer kind while it fits 64 bits: 18446744073709551615 is the largest
// u64 and stays unsigned, one more becomes a float. A number too small for a double reads as zero,
// whereas one too large, such as 1e400, is a failure.
TEST(TextReaderSyntax, FreeValuesKeepNumberKindsAndTheLastRepeatedKey) {
  auto v = json::read_json_value(R"({"a":1,"a":2,"u":18446744073709551615,"i":-9223372036854775808,)"
                                 R"("f":1.0,"z":-0,"big":18446744073709551616,"tiny":1e-400})");
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ((*v)["a"], 2);
  // In nlohmann, is_number_integer is true for unsigned values as well, so the narrower question
  // is asked here.
  EXPECT_TRUE((*v)["u"].is_number_unsigned());
  EXPECT_EQ((*v)["u"].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_TRUE((*v)["i"].is_number_integer());
  EXPECT_EQ((*v)["i"].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE((*v)["f"].is_number_float());
  EXPECT_TRUE((*v)["z"].is_number_float());  // a negative zero is not an integer
  // Zero and negative zero compare equal as doubles, so the sign bit is needed to show that the
  // minus survived.
  EXPECT_TRUE(std::signbit((*v)["z"].get<double>()));
  EXPECT_TRUE((*v)["big"].is_number_float());
  EXPECT_EQ((*v)["tiny"].get<double>(), 0.0);
}

// Read for a call's arguments, the first repeated key is noted with the
// steps to its object; the value still keeps the last of the two.
TEST(TextReaderSyntax, TheFirstRepeatedKeyIsNotedWithItsPathAndPosition) {
  using Path = std::vector<std::optional<std::string>>;
  struct Repeat {
    const char* text;
    // One step per container from the root: the key for an object member, nullopt for an array
    // element, whose index is not recorded. The second element of the list under "l" is thus {"l",
    // nullopt}.
    Path path;
    std::string key;
    std::string display;
  };
  // The column is that of the repeated key's closing quote: in the first row the second "a" spans
  // bytes 8 to 10. Where both "x" inside "a" and "a" itself repeat, "x" is noted, because its
  // second occurrence is read first.
  const std::vector<Repeat> cases = {
      {R"({"a":1,"a":2})", {}, "a", "duplicate field `a` at line 1 column 10"},
      {R"({"args":{"event":{"kind":"x","change":"added","change":"deleted"}}})", {"args", "event"}, "change",
       "duplicate field `change` at line 1 column 54"},
      {R"({"l":[{"k":1},{"k":1,"k":2}]})", {"l", std::nullopt}, "k", "duplicate field `k` at line 1 column 24"},
      {R"({"a":{"x":1,"x":2},"a":3})", {"a"}, "x", "duplicate field `x` at line 1 column 15"},
      // The object holding the repeat is itself replaced by the later "a".
      {R"({"a":{"b":{"x":1,"x":2}},"a":3})", {"a", "b"}, "x", "duplicate field `x` at line 1 column 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<json::RepeatedKey> repeated;
    // A repeated key does not fail this read; it is reported through the second argument, and the
    // caller decides what to do with it.
    auto v = json::read_json_value(c.text, repeated);
    ASSERT_TRUE(v) << v.error().display();
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->path, c.path);
    EXPECT_EQ(repeated->key, c.key);
    EXPECT_EQ(repeated->error.display(), c.display);
    // Noting must not change what is read, so the value has to equal that of the overload without
    // a note.
    EXPECT_EQ(*v, json::read_json_value(c.text).value());
  }
  // Unique keys, also the same key in different objects: nothing noted, and
  // a note of an earlier read does not stay.
  std::optional<json::RepeatedKey> repeated = json::RepeatedKey{};
  // "k" occurs four times, yet no object holds it twice. Keys therefore have to be tracked per
  // object; one set for the whole text would report a repeat here.
  auto v = json::read_json_value(R"({"a":{"k":1},"b":[{"k":1},{"k":2}],"k":3})", repeated);
  ASSERT_TRUE(v);
  EXPECT_FALSE(repeated);
  // What the reader refuses is a failure as ever.
  EXPECT_EQ(json::read_json_value(R"({"a":1,"a")", repeated).error().display(),
            "EOF while parsing an object at line 1 column 10");
}

TEST(TextReaderSyntax, StringsDecodeEscapesAndPairedSurrogates) {
  auto v = json::read_json<std::string>(R"("a\"\\\/\b\f\n\r\t\u00e9\ud834\udd1e é")");
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ(*v, "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9d\x84\x9e \xc3\xa9");
}

// The record rules, from text: positions name where the rule was broken.
TEST(TextReaderRecords, FailureTextsOfTheRecordRules) {
  // A missing field is reported at the closing brace, a repeated key just before its colon (18 is
  // the closing quote, 20 the space after it). A wrong scalar is reported at its last byte, but a
  // wrong array or object before its opening bracket is consumed, so "path" with [1] gives column
  // 8, the colon. Values of undeclared keys are skipped with texts of their own: [1,] there is
  // "expected value", where a free value says "trailing comma".
  const std::vector<TextCase> cases = {
      // missing fields, named in declared order
      {R"({"path":"a","content":"b"})", "missing field `rev` at line 1 column 26"},
      {"{}", "missing field `path` at line 1 column 2"},
      // a repeated key, even with spaces around it
      {R"({"path":"a","path":"b"})", "duplicate field `path` at line 1 column 18"},
      {R"({"path":"a" ,"path" :"b"})", "duplicate field `path` at line 1 column 20"},
      // the array form, short and long
      {R"(["a","b"])", "invalid length 2, expected struct WriteRequest with 3 elements at line 1 column 9"},
      {R"(["a","b",1])", "ok"},
      {R"(["a","b",1,2])", "trailing characters at line 1 column 12"},
      {R"(["a","b",1,])", "trailing comma at line 1 column 12"},
      // number forms for a u64
      {R"({"path":"a","content":"b","rev":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 34"},
      {R"({"path":"a","content":"b","rev":1.0})",
       "invalid type: floating point `1.0`, expected u64 at line 1 column 35"},
      {R"({"path":"a","content":"b","rev":3e1})",
       "invalid type: floating point `30.0`, expected u64 at line 1 column 35"},
      {R"({"path":"a","content":"b","rev":"1"})", "invalid type: string \"1\", expected u64 at line 1 column 35"},
      {R"({"path":"a","content":"b","rev":18446744073709551615})", "ok"},
      // other kinds where the record is expected
      {"null", "invalid type: null, expected struct WriteRequest at line 1 column 4"},
      {"\"x\"", "invalid type: string \"x\", expected struct WriteRequest at line 1 column 3"},
      {R"({"path":[1],"content":"b","rev":1})", "invalid type: sequence, expected a string at line 1 column 8"},
      {R"({"path":{},"content":"b","rev":1})", "invalid type: map, expected a string at line 1 column 8"},
      {R"({"path":"a","content":"b","rev":1} x)", "trailing characters at line 1 column 36"},
      // undeclared keys are dropped, but must be well-formed; the
      // differently cased key is undeclared
      {R"({"Path":"x","path":"a","content":"b","rev":1,"extra":{"deep":[1,{"x":null}]}})", "ok"},
      {R"({"x":[1,],"path":"a"})", "expected value at line 1 column 9"},
      {R"({"x":{"a":1,},"path":"a"})", "key must be a string at line 1 column 13"},
      {R"({"x":-,"path":"a"})", "invalid number at line 1 column 7"},
      {R"({"x":"ab)", "EOF while parsing a string at line 1 column 8"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_result<WriteRequest>(c.text), c.expected) << c.text;
  }
}

TEST(TextReaderRecords, BugReportDraftArrayLengthsAndDefaults) {
  // One element reports length 3 because "steps" and "expected" have defaults and are passed over;
  // "severity", at index 3, is the first position that needs a value. With four elements the gap
  // is "screen" at index 4, hence length 4. The sixth field is optional, so five elements are
  // enough.
  const std::vector<TextCase> cases = {
      {"[]", "invalid length 0, expected struct BugReportDraft with 6 elements at line 1 column 2"},
      {R"(["d"])", "invalid length 3, expected struct BugReportDraft with 6 elements at line 1 column 5"},
      {R"(["d","s","e","sev"])", "invalid length 4, expected struct BugReportDraft with 6 elements at line 1 column 19"},
      {R"(["d","s","e","sev","scr"])", "ok"},
      {R"(["d","s","e","sev","scr",null])", "ok"},
      {R"(["d","s","e","sev","scr",null,7])", "trailing characters at line 1 column 31"},
      // a defaulted text takes its default only when the key is missing
      {R"({"description":"d","steps":null,"severity":"s","screen":"x"})",
       "invalid type: null, expected a string at line 1 column 31"},
      {R"({"description":"d","severity":"s","screen":"x","screenshotBase64":5})",
       "invalid type: integer `5`, expected a string at line 1 column 67"},
      {R"({"description":"d","severity":"s","screen":"x","screenshotBase64":null})", "ok"},
      {R"({"description":"d","screen":"x"})", "missing field `severity` at line 1 column 32"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_result<BugReportDraft>(c.text), c.expected) << c.text;
  }
  auto five = json::read_json<BugReportDraft>(std::string_view(R"(["d","s","e","sev","scr"])"));
  ASSERT_TRUE(five);
  EXPECT_EQ(five->screen, "scr");
  EXPECT_FALSE(five->screenshotBase64);
  auto minimal = json::read_json<BugReportDraft>(std::string_view(R"({"description":"d","severity":"s","screen":"x"})"));
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->steps, "");
  EXPECT_EQ(minimal->expected, "");
}

TEST(TextReaderRecords, EnumerationsListTheirValues) {
  // The wording follows the number of permitted values: one is named alone, two are joined with
  // "or", and the four of FreezeState below follow "one of".
  EXPECT_EQ(text_result<One>("\"sent\""), "unknown variant `sent`, expected `only` at line 1 column 6");
  EXPECT_EQ(text_result<Two>("\"sent\""), "unknown variant `sent`, expected `yes` or `no` at line 1 column 6");
  // A flood of a tag, or of a text where another kind belongs, is not echoed whole.
  const std::string flood(300, 'q');
  // The echo is cut after 200 bytes and the full length added, while the column still counts the
  // whole input: 300 letters and two quotes end at 302. In the object form below, 9 bytes come
  // before the letters, so the closing quote is byte 310.
  EXPECT_EQ(text_result<Two>("\"" + flood + "\""),
            "unknown variant `" + flood.substr(0, 200) + "… (300 bytes in all)`, expected `yes` or `no` at line 1 column 302");
  EXPECT_EQ(text_result<One>("{\"only\":\"" + flood + "\"}"),
            "invalid type: string \"" + flood.substr(0, 200) + "… (300 bytes in all)\", expected unit at line 1 column 310");
  // Names match by exact case, so "Frozen" is unknown. The object form has to close right after
  // its null: with a second key the failure is at column 14, the last byte of null, before the
  // comma is consumed.
  const std::vector<TextCase> cases = {
      {"\"sent\"",
       "unknown variant `sent`, expected one of `frozen`, `interrupted`, `rejected`, `accepted` at line 1 column 6"},
      {"\"Frozen\"",
       "unknown variant `Frozen`, expected one of `frozen`, `interrupted`, `rejected`, `accepted` at line 1 column 8"},
      {"\"accepted\"", "ok"},
      // the object form: one key naming the value, with null
      {R"({"rejected":null})", "ok"},
      {R"({"frozen":1})", "invalid type: integer `1`, expected unit at line 1 column 11"},
      {R"({"frozen":null,"x":1})", "expected value at line 1 column 14"},
      {"{}", "expected value at line 1 column 2"},
      {"1", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_result<FreezeState>(c.text), c.expected) << c.text;
  }
  // The object form must yield the same enumerator as the plain string, which an "ok" row does not
  // show.
  auto state = json::read_json<FreezeState>(std::string_view(R"({"rejected":null})"));
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, FreezeState::rejected);
}

TEST(TextReaderRecords, TaggedUnionsFindTheTagAnywhere) {
  // The tag may come last, so the other members are buffered and the variant is built once the
  // object has closed. That is why a "path" of 1 fails at column 50, the closing brace, and not at
  // column 36 where the 1 stands. A repeated "kind" is caught at once, at its own closing quote in
  // column 32. In the array form the tag is not counted, so "ls" alone after it makes length 1.
  const std::vector<TextCase> cases = {
      {R"({"path":"a","change":"added","kind":"external_change"})", "ok"},
      {R"({"path":"a","change":"b"})", "missing field `kind` at line 1 column 25"},
      {R"({"kind":"external_change","kind":"x"})", "duplicate field `kind` at line 1 column 32"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
      {R"({"kind":"sent"})",
       "unknown variant `sent`, expected one of `external_change`, `conflict_resolved`, `terminal_command` at line 1 "
       "column 14"},
      // the variant's own rules, named after the union's closing bracket
      {R"({"kind":"conflict_resolved","path":1,"choice":"k"})",
       "invalid type: integer `1`, expected a string at line 1 column 50"},
      {R"({"kind":"conflict_resolved","path":"a","path":"b","choice":"k"})",
       "duplicate field `path` at line 1 column 63"},
      {R"({"kind":"conflict_resolved","choice":"k"})", "missing field `path` at line 1 column 41"},
      // buffered members are still checked as they are read
      {R"({"path":"\ud800","kind":"external_change","change":"x"})",
       "unexpected end of hex escape at line 1 column 16"},
      // the array form: the tag, then the variant's fields
      {R"(["terminal_command","ls","ran"])", "ok"},
      {R"(["terminal_command","ls"])",
       "invalid length 1, expected struct variant SimActivity::TerminalCommand with 2 elements at line 1 column 25"},
      {R"(["terminal_command","ls","ran",1])", "invalid length 3, expected fewer elements in array at line 1 column 33"},
      {"[]", "missing field `kind` at line 1 column 2"},
      {"\"x\"", "invalid type: string \"x\", expected internally tagged enum SimActivity at line 1 column 3"},
  };
  for (const auto& c : cases) {
    // The failure texts call the union SimActivity, which differs from the C++ type named here;
    // the expected texts depend on that name, not on the C++ one.
    EXPECT_EQ(text_result<EditorActivity>(c.text), c.expected) << c.text;
  }
  auto last = json::read_json<EditorActivity>(std::string_view(R"({"choice":"keep_mine","path":"a.txt","kind":"conflict_resolved"})"));
  ASSERT_TRUE(last);
  // Checked before std::get, which throws if the variant holds another alternative.
  ASSERT_EQ(last->index(), 1u);
  EXPECT_EQ(std::get<ConflictResolved>(*last).path, "a.txt");
  EXPECT_EQ(std::get<ConflictResolved>(*last).choice, "keep_mine");
}

// The members of a good Kinds object; a case replaces one member's value.
const std::vector<std::pair<std::string, std::string>> kGoodKinds = {
    {"text", R"("t")"},
    {"big", "18446744073709551615"},
    {"small", "4294967295"},
    {"signed-value", "-9223372036854775808"},
    {"flag", "true"},
    {"free", R"({"b":[1.5,null],"a":"x"})"},
    {"inner", R"({"name":"n"})"},
    {"names", R"(["a","b"])"},
    {"counts", R"({"x":1,"x":2,"y":3})"},
    {"state", R"("interrupted")"},
};

// Builds the object text with the value under key replaced. The replacement goes in as raw JSON,
// so a string needs its own quotes and malformed text such as nul can be inserted. A key that is
// not in kGoodKinds changes nothing, which is how a call without arguments gives the unchanged
// object.
std::string kinds_text(std::string_view key = {}, std::string_view value = {}) {
  std::string text = "{";
  for (const auto& [k, v] : kGoodKinds) {
    if (text.size() > 1) text += ",";
    text += "\"" + k + "\":" + (k == key ? std::string(value) : v);
  }
  return text + "}";
}

TEST(TextReaderRecords, EveryValueTypeReads) {
  auto k = json::read_json<Kinds>(kinds_text());
  ASSERT_TRUE(k) << k.error().display();
  EXPECT_EQ(k->big, UINT64_MAX);
  EXPECT_EQ(k->small, UINT32_MAX);
  EXPECT_EQ(k->signed_value, INT64_MIN);
  EXPECT_TRUE(k->flag);
  // Object comparison in nlohmann::json ignores the order in which keys were written, so the
  // swapped "a" and "b" still match.
  EXPECT_EQ(k->free, nlohmann::json::parse(R"({"a":"x","b":[1.5,null]})"));
  ASSERT_TRUE(k->inner);
  EXPECT_EQ(k->inner->name, "n");
  EXPECT_EQ(k->names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(k->counts, (std::map<std::string, std::uint64_t>{{"x", 2}, {"y", 3}}));  // a repeated map key: last wins
  EXPECT_EQ(k->state, FreezeState::interrupted);
  // kGoodKinds has no such member, so the read above must also accept a missing key for this
  // field.
  EXPECT_FALSE(k->gone);
}

TEST(TextReaderRecords, EachValueTypeFailsWithItsTypeText) {
  // The wording depends on whether the number fits a 64-bit integer at all. 4294967296 is one
  // above the u32 limit and 9223372036854775808 one above the i64 limit, yet both fit a u64, so
  // they are integers with an invalid value. -9223372036854775809 is one below the i64 minimum and
  // has become a double, so its type is invalid.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"small", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"small", "-1", "invalid value: integer `-1`, expected u32"},
      {"signed-value", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"signed-value", "-9223372036854775809", "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {"big", "18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {"big", "-0", "invalid type: floating point `-0.0`, expected u64"},
      {"big", "true", "invalid type: boolean `true`, expected u64"},
      {"flag", "1", "invalid type: integer `1`, expected a boolean"},
      {"flag", R"("true")", "invalid type: string \"true\", expected a boolean"},
      {"flag", "nul", "expected ident"},
      {"names", "{}", "invalid type: map, expected a sequence"},
      {"names", R"(["a",2])", "invalid type: integer `2`, expected a string"},
      {"counts", "[]", "invalid type: sequence, expected a map"},
      {"inner", "null", "ok"},
      {"inner", "nul", "expected ident"},
      {"inner", "[]", "invalid length 0, expected struct Inner with 1 element"},
      {"inner", "1", "invalid type: integer `1`, expected struct Inner"},
      {"free", "null", "ok"},
      {"free", "[1e999]", "number out of range"},
      {"state", "null", "expected value"},
      {"text", R"("a\u0000b")", "ok"},
      // a found text is shown with JSON escapes
      {"big", R"("a\u001f\"")", R"(invalid type: string "a\u001f\"", expected u64)"},
  };
  for (const auto& [key, value, expected] : cases) {
    const std::string text = kinds_text(key, value);
    auto read = json::read_json<Kinds>(text);
    // Compares the message without its position, since the column would depend on the length of
    // the members before the replaced one.
    EXPECT_EQ(read ? std::string("ok") : read.error().message, expected) << key << " = " << value;
  }
}

TEST(TextReaderRecords, EveryFieldDefaultRecordsReadEmptyFormsAndShortArrays) {
  for (std::string_view text : {"{}", "[]", R"({"unknown":[{}]})"}) {
    auto d = json::read_json<Defaults>(text);
    ASSERT_TRUE(d) << text << ": " << d.error().display();
    EXPECT_EQ(d->title, "");
    EXPECT_EQ(d->count, 0u);
    EXPECT_TRUE(d->items.empty());
  }
  // Positions past the end of the array take their defaults, as the remaining fields all have one;
  // a WriteRequest that short fails on its length.
  auto shorter = json::read_json<Defaults>(std::string_view(R"(["t",2])"));
  ASSERT_TRUE(shorter);
  EXPECT_EQ(shorter->title, "t");
  EXPECT_EQ(shorter->count, 2u);
  EXPECT_EQ(text_result<Defaults>(R"({"title":null})"), "invalid type: null, expected a string at line 1 column 13");
  EXPECT_EQ(text_result<Defaults>(R"({"note":null,"inner":{"name":"x"}})"), "ok");
  // The default stands in for a missing "inner", not for missing parts of one that is given, so an
  // empty object still fails on its required "name".
  EXPECT_EQ(text_result<Defaults>(R"({"inner":{}})"), "missing field `name` at line 1 column 11");
}

TEST(TextReaderRecords, ArgumentRecordsFromText) {
  EXPECT_EQ(text_result<FrontendEvent>(R"({"kind":"k","payload":null})"), "ok");
  // Null is a valid payload, but the key has to be there, so the reader must tell a null from an
  // absent member.
  EXPECT_EQ(text_result<FrontendEvent>(R"({"kind":"k"})"), "missing field `payload` at line 1 column 12");
  EXPECT_EQ(text_result<FrontendEvent>(R"({"Kind":"k","payload":1})"), "missing field `kind` at line 1 column 24");
  EXPECT_EQ(text_result<CheckRecord>(R"({"at":"a","digest":"d","added":-1,"changed":0,"removed":0})"),
            "invalid value: integer `-1`, expected usize at line 1 column 33");
  // Column 0 because the opening brace is refused before it is consumed.
  EXPECT_EQ(text_result<std::vector<AskTurn>>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(text_result<std::vector<FrozenFile>>(R"([{"path":"a","bytes":"1","sha256":"x"}])"),
            "invalid type: string \"1\", expected u64 at line 1 column 24");
}

}  // namespace
}  // namespace varnex::testing_records
