/*
 * Pins how records, enumerations and tagged unions are read from an nlohmann::json value that is
 * already parsed. expect_cases parses each row's text and compares value_result for one target
 * type, while direct json::read_json and json::read_argument calls look at the fields produced.
 * With the text gone there are no positions to report, and repeated keys have already collapsed.
 * Several wordings differ from those of the text reader for the same input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"

namespace varnex::testing_records {
namespace {

using Json = nlohmann::json;

struct ValueCase {
  std::string json_text;  // parsed with nlohmann first, as command arguments are
  std::string expected;
};

// T cannot be deduced from the rows, so the caller names it. Json::parse throws on malformed text,
// so rows must be well-formed JSON.
template <class T>
void expect_cases(const std::vector<ValueCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(value_result<T>(Json::parse(c.json_text)), c.expected) << c.json_text;
  }
}

TEST(ValueReader, WriteRequestRulesWithoutPositions) {
  // Too many elements is a length failure giving the full count, 4 here, where the text reader
  // stops at the extra element with "trailing characters".
  expect_cases<WriteRequest>({
      {R"({})", "missing field `path`"},
      {R"({"path":"a","content":"b"})", "missing field `rev`"},
      // the parsed value holds the last of repeated keys
      {R"({"path":"a","path":"b","content":"c","rev":1})", "ok"},
      {R"(["a","b"])", "invalid length 2, expected struct WriteRequest with 3 elements"},
      {R"(["a","b",1,2])", "invalid length 4, expected fewer elements in array"},
      {R"({"path":"a","content":"b","rev":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"path":"a","content":"b","rev":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"path":"a","content":"b","rev":3.5})", "invalid type: floating point `3.5`, expected u64"},
      {R"({"path":"a","content":"b","rev":"3"})", "invalid type: string \"3\", expected u64"},
      {R"({"path":"a","name":"n","content":"b","rev":3})", "ok"},
      {"null", "invalid type: null, expected struct WriteRequest"},
      {"true", "invalid type: boolean `true`, expected struct WriteRequest"},
  });
  // An "ok" row does not show which of the two values was kept, so the field itself is compared.
  auto last = json::read_json<WriteRequest>(Json::parse(R"({"path":"a","path":"b","content":"c","rev":1})"));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->path, "b");
}

TEST(ValueReader, BugReportDraftArraysAndNulls) {
  // Defaults apply by position: one element passes over "steps" and "expected" and fails at index
  // 3, "severity". The overlong row reports all 7 elements, one more than the 6 declared.
  expect_cases<BugReportDraft>({
      {"[]", "invalid length 0, expected struct BugReportDraft with 6 elements"},
      {R"(["d"])", "invalid length 3, expected struct BugReportDraft with 6 elements"},
      {R"(["d","s","e","sev"])", "invalid length 4, expected struct BugReportDraft with 6 elements"},
      {R"(["d","s","e","sev","scr"])", "ok"},
      {R"(["d","s","e","sev","scr",null,"x"])", "invalid length 7, expected fewer elements in array"},
      {R"({"description":"d","steps":null,"severity":"s","screen":"x"})", "invalid type: null, expected a string"},
      {R"({"description":"d","severity":"s","screen":"x","screenshotBase64":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"description":"d","severity":"s","screen":"x","screenshotBase64":null})", "ok"},
  });
}

TEST(ValueReader, FrontendEventTakesAnyPayload) {
  for (const char* payload : {"null", R"({"b":1,"a":[2]})", "[1,2]", "-5", "2.5", R"("t")"}) {
    auto e = json::read_json<FrontendEvent>(Json::parse(std::string(R"({"kind":"k","payload":)") + payload + "}"));
    ASSERT_TRUE(e) << payload;
    EXPECT_EQ(e->payload, Json::parse(payload));
  }
  expect_cases<FrontendEvent>({
      {R"({"kind":"k"})", "missing field `payload`"},
      {R"({"Kind":"k","payload":1})", "missing field `kind`"},
      {R"(["k"])", "invalid length 1, expected struct FrontendEvent with 2 elements"},
      {R"(["k",null,1])", "invalid length 3, expected fewer elements in array"},
  });
}

TEST(ValueReader, ListsOfRecords) {
  expect_cases<std::vector<AskTurn>>({
      {"[]", "ok"},
      {R"({})", "invalid type: map, expected a sequence"},
      {R"([{"role":"user","content":"c"},{"role":"assistant"}])", "missing field `content`"},
  });
  // An element may be an object or an array of the fields in order, and both forms can stand in
  // one list.
  expect_cases<std::vector<FrozenFile>>({
      {R"([{"path":"a","bytes":1,"sha256":"x"},["b",2,"y"]])", "ok"},
      {R"([{"path":"a","bytes":"1","sha256":"x"}])", "invalid type: string \"1\", expected u64"},
  });
  expect_cases<CheckRecord>({
      {R"({"at":"a","digest":"d","added":1,"changed":2,"removed":-3})", "invalid value: integer `-3`, expected usize"},
      {R"(["a","d",1,2])", "invalid length 4, expected struct CheckRecord with 5 elements"},
  });
}

TEST(ValueReader, EnumerationsAndTaggedUnions) {
  // The wrong shapes have their own texts here: 1 asks for a string or map and an empty object for
  // a single key, whereas the text reader answers both with "expected value".
  expect_cases<FreezeState>({
      {R"("accepted")", "ok"},
      {R"({"frozen":null})", "ok"},
      {R"("sent")", "unknown variant `sent`, expected one of `frozen`, `interrupted`, `rejected`, `accepted`"},
      {"1", "invalid type: integer `1`, expected string or map"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"frozen":1})", "invalid type: integer `1`, expected unit"},
  });
  // The tag is left out of the array length: after "conflict_resolved" one element remains where
  // two are declared, hence length 1.
  expect_cases<EditorActivity>({
      {R"({"path":"a","change":"added","kind":"external_change"})", "ok"},
      {R"({"path":"a","change":"added"})", "missing field `kind`"},
      {R"({"kind":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"kind":"terminal_command","command":"ls"})", "missing field `outcome`"},
      {R"(["conflict_resolved","a","keep_mine"])", "ok"},
      {R"(["conflict_resolved","a"])",
       "invalid length 1, expected struct variant SimActivity::ConflictResolved with 2 elements"},
      {"[]", "missing field `kind`"},
      {"7", "invalid type: integer `7`, expected internally tagged enum SimActivity"},
  });
}

// The profile records' reading: keys in byte order, so of two bad members the
// one whose key sorts first is named; short arrays take defaults; a long array
// fails only after the record's own positions read.
TEST(ValueReader, EveryFieldDefaultRecordsReadLikeTheProfileRecords) {
  // "count" and "shown" both sort before "title", so the bad title is not the one named. In the
  // seven-element array with "x" at index 1, that type failure comes before the length; with good
  // values the length 7 is reported. Null suits "note", but "inner" takes its default when absent
  // and refuses null.
  expect_cases<Defaults>({
      {R"({})", "ok"},
      {"[]", "ok"},
      {R"(["t",1])", "ok"},
      {R"({"title":null,"count":"x"})", "invalid type: string \"x\", expected u32"},
      {R"({"title":5,"shown":"x"})", "invalid type: string \"x\", expected a boolean"},
      {R"({"items":{}})", "invalid type: map, expected a sequence"},
      {R"({"inner":null})", "invalid type: null, expected struct Inner"},
      {R"({"note":null})", "ok"},
      {R"(["t",1,false,null,[],{"name":"n"},7])", "invalid length 7, expected fewer elements in array"},
      {R"(["t","x",false,null,[],{"name":"n"},7])", "invalid type: string \"x\", expected u32"},
      {R"({"count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"count":2.0})", "invalid type: floating point `2.0`, expected u32"},
  });
}

TEST(ValueReader, AnRvalueHasItsTextsAndFreeValuesMovedOut) {
  Json v = Json::parse(R"({"kind":"a long enough kind text to be on the heap","payload":{"x":[1,2,3]}})");
  // The move lets the reader take the contents of v, so v is not looked at afterwards.
  auto e = json::read_json<FrontendEvent>(std::move(v));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, "a long enough kind text to be on the heap");
  EXPECT_EQ(e->payload, Json::parse(R"({"x":[1,2,3]})"));

  // operator[] on a const object requires the key to exist, which holds for the lookup of "kind"
  // below.
  const Json kept = Json::parse(R"({"kind":"k","payload":[1]})");
  auto copy = json::read_json<FrontendEvent>(kept);
  ASSERT_TRUE(copy);
  EXPECT_EQ(kept["kind"], "k");  // an lvalue is left as it was
}

TEST(ValueReader, ReadArgumentGivesTheDisplayText) {
  // "content" is the first missing field in declared order, so "rev", also missing, is not
  // mentioned. The error compares directly with a text, without a display() call as for read_json.
  auto bad = json::read_argument<WriteRequest>(Json::parse(R"({"path":"a"})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "missing field `content`");
  auto good = json::read_argument<std::vector<AskTurn>>(Json::parse(R"([["user","hi"]])"));
  ASSERT_TRUE(good);
  EXPECT_EQ((*good)[0].content, "hi");
}

}  // namespace
}  // namespace varnex::testing_records
