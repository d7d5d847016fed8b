/*
 * Pins the exact JSON text the writer gives for records, free JSON values, tagged unions and
 * strings written whole or in pieces. Many expectations compare full texts, so a change in key
 * order, number form, escaping or indentation fails here. Several of those texts then go through
 * the reader and are compared with the starting value, which ties the two directions together. The
 * record from sample() is shared by the indented, compact and free-value tests, so changing a
 * value there means changing their expected texts too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support.hpp"

namespace varnex::testing_records {
namespace {

using Json = nlohmann::json;

Kinds sample() {
  Kinds k;
  // Mixes bytes that are escaped (0x1f, the quote, the backslash, the newline) with bytes that
  // pass through as they are (the slash, the two bytes of é, 0x7f).
  k.text = "t\x1f/\xc3\xa9\x7f\"\\\n";
  k.big = UINT64_MAX;
  k.small = 7;
  k.signed_value = -42;
  k.flag = true;
  // The keys are out of order and the number is 1e2 on purpose: nlohmann sorts objects by key and
  // reads an exponent as a double, so the text written starts with "deliverable" and holds 100.0.
  k.free = Json::parse(R"({"notes":"n","deliverable":{"z":1,"a":[]},"n":1e2})");
  k.inner = Inner{"in"};
  k.names = {"a", "b"};
  k.counts = {{"b", 2}, {"a", 1}};
  k.state = FreezeState::accepted;
  return k;
}

TEST(Writer, IndentedGoldenByteForByte) {
  // The raw literal is broken off around 0x7f because raw strings do not read escapes; the
  // ordinary literal in between puts in the real byte.
  const std::string expected = R"({
  "text": "t\u001f/é)" "\x7f" R"(\"\\\n",
  "big": 18446744073709551615,
  "small": 7,
  "signed-value": -42,
  "flag": true,
  "free": {
    "deliverable": {
      "a": [],
      "z": 1
    },
    "n": 100.0,
    "notes": "n"
  },
  "inner": {
    "name": "in"
  },
  "names": [
    "a",
    "b"
  ],
  "counts": {
    "a": 1,
    "b": 2
  },
  "state": "accepted"
})";
  const std::string text = json::to_indented_json_text(sample());
  EXPECT_EQ(text, expected);
  EXPECT_EQ(text.back(), '}');

  auto back = json::read_json<Kinds>(text);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, sample());
}

TEST(Writer, CompactGoldenAndRoundTrip) {
  const std::string expected =
      R"({"text":"t\u001f/é)" "\x7f" R"(\"\\\n","big":18446744073709551615,"small":7,"signed-value":-42,)"
      R"("flag":true,"free":{"deliverable":{"a":[],"z":1},"n":100.0,"notes":"n"},"inner":{"name":"in"},)"
      R"("names":["a","b"],"counts":{"a":1,"b":2},"state":"accepted"})";
  EXPECT_EQ(json::to_json_text(sample()), expected);
  EXPECT_EQ(json::to_json_line(sample()), expected + "\n");
  auto back = json::read_json<Kinds>(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sample());
}

TEST(Writer, AbsentOptionalsAreNullOrLeftOutAsDeclared) {
  // Both inner and gone are empty here, but the record declares them differently: inner is written
  // as null, gone loses its key as well.
  Kinds k;
  k.gone = std::nullopt;
  const std::string compact = json::to_json_text(k);
  EXPECT_NE(compact.find(R"("inner":null)"), std::string::npos);
  EXPECT_EQ(compact.find("gone"), std::string::npos);
  EXPECT_NE(json::to_indented_json_text(k).find("\n  \"inner\": null,\n"), std::string::npos);
  k.gone = "";
  EXPECT_NE(json::to_json_text(k).find(R"("gone":"")"), std::string::npos);  // present and empty is written
}

TEST(Writer, EmptyContainersInBothStyles) {
  Defaults d;
  EXPECT_EQ(json::to_json_text(d), R"({"title":"","count":0,"shown":false,"note":null,"items":[],"inner":{"name":""}})");
  EXPECT_EQ(json::to_indented_json_text(d), R"({
  "title": "",
  "count": 0,
  "shown": false,
  "note": null,
  "items": [],
  "inner": {
    "name": ""
  }
})");
  EXPECT_EQ(json::to_indented_json_text(Json::object()), "{}");
  EXPECT_EQ(json::to_indented_json_text(Json::array()), "[]");
  EXPECT_EQ(json::to_json_text(std::map<std::string, std::string>{}), "{}");
  EXPECT_EQ(json::to_indented_json_text(Json::parse(R"({"a":{},"b":[[]]})")), "{\n  \"a\": {},\n  \"b\": [\n    []\n  ]\n}");
}

TEST(Writer, NumbersInShortestForms) {
  // Whole doubles keep ".0", which sets them apart from integers. Plain digits serve from 0.00001
  // up to 1e15; 1e16 and 1.5e-7 take an exponent. The largest double needs 17 digits to read back
  // unchanged, the smallest only one.
  const std::vector<std::pair<double, std::string>> cases = {
      {100.0, "100.0"},       {0.1, "0.1"},           {-0.0, "-0.0"},       {0.0, "0.0"},
      {1.5, "1.5"},           {1e15, "1000000000000000.0"}, {1e16, "1e16"},  {1.5e20, "1.5e20"},
      {1e300, "1e300"},       {0.00001, "0.00001"},   {1.5e-7, "1.5e-7"},   {123.456, "123.456"},
      {-2.5e-5, "-0.000025"}, {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {5e-324, "5e-324"},     {std::nan(""), "null"},
  };
  for (const auto& [v, expected] : cases) {
    EXPECT_EQ(json::to_json_text(Json(v)), expected);
    // NaN is written as null, which holds no double to read back, so only finite values make the
    // round trip.
    if (std::isfinite(v)) {
      auto back = json::read_json_value(expected);
      ASSERT_TRUE(back) << expected;
      EXPECT_EQ(back->get<double>(), v) << expected;
    }
  }
  EXPECT_EQ(json::to_json_text(Json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  // This value has no exact double, so integers must not pass through one on their way to the
  // text.
  EXPECT_EQ(json::to_json_text(Json(UINT64_MAX)), "18446744073709551615");
}

TEST(Writer, TaggedUnionsWriteTheTagFirst) {
  EXPECT_EQ(json::to_json_text(EditorActivity(TerminalCommand{"ls", "ran"})),
            R"({"kind":"terminal_command","command":"ls","outcome":"ran"})");
  const std::vector<EditorActivity> list = {ExternalChange{"a", "added"}, ConflictResolved{"b", "load_disk"}};
  const std::string text = json::to_json_text(list);
  EXPECT_EQ(text, R"([{"kind":"external_change","path":"a","change":"added"},)"
                  R"({"kind":"conflict_resolved","path":"b","choice":"load_disk"}])");
  auto back = json::read_json<std::vector<EditorActivity>>(text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  // std::get throws when the variant holds another type, so this checks the type the tag picked as
  // well as the field.
  EXPECT_EQ(std::get<ConflictResolved>((*back)[1]).choice, "load_disk");
}

TEST(Writer, FreeValuesFromRecordsSortTheirKeys) {
  Kinds k = sample();
  Json v = json::to_json_value(k);
  EXPECT_FALSE(v.contains("gone"));  // left out, as when written
  EXPECT_TRUE(v["inner"].is_object());
  v["baseRevision"] = 3;
  const std::string text = json::to_json_text(v);
  // Thirty characters reach six digits into big, enough to show that the added key sorts in front
  // of it.
  EXPECT_EQ(text.substr(0, 30), R"({"baseRevision":3,"big":184467)");
  EXPECT_EQ(json::to_json_text(std::optional<std::string>()), "null");
}

TEST(Writer, HandComposedObjectsAndHashMaps) {
  json::JsonWriter w(json::Style::indented);
  w.begin_object();
  w.key("record");
  // The record goes into the same writer as the value of the key just written, so it is indented
  // at the depth already reached.
  json::write_json(w, Inner{"x"});
  w.key("list");
  w.begin_array();
  w.unsigned_number(1);
  w.string("two");
  w.end_array();
  w.end_object();
  EXPECT_EQ(w.take(), "{\n  \"record\": {\n    \"name\": \"x\"\n  },\n  \"list\": [\n    1,\n    \"two\"\n  ]\n}");

  Unordered u;
  u.drafts = {{"one", "1"}, {"two", "2"}, {"three", "3"}};
  auto back = json::read_json<Unordered>(json::to_json_text(u));
  ASSERT_TRUE(back);
  // The maps are compared, not the text, so the test does not depend on the order of the entries.
  EXPECT_EQ(back->drafts, u.drafts);
}

}  // namespace
}  // namespace varnex::testing_records

namespace varnex::testing_records {
namespace {

// Every byte the escapes name, at every offset around the words the scan
// skips: the string written is the one nlohmann writes, its length the one
// json_string_bytes counts, and written in pieces split anywhere it is the
// same text.
TEST(Writer, StringsAreEscapedAndSizedAtEveryOffset) {
  std::vector<std::string> specials;
  // Built from a count and a character so that the zero byte gives a string of length one; read as
  // a C string it would be empty.
  for (int c = 0; c < 0x20; ++c) specials.emplace_back(1, static_cast<char>(c));
  for (const char* s : {"\"", "\\", "/", "\x7f", "\xc3\xa9", "\xe2\x9c\x93", "\xf0\x9f\x98\x80"}) specials.emplace_back(s);
  for (const std::string& special : specials) {
    // For a one-byte special at offset 3, the nine plain characters put its second copy at 13,
    // another place within an 8-byte word.
    for (std::size_t offset = 0; offset < 18; ++offset) {
      const std::string text = std::string(offset, 'x') + special + std::string(9, 'y') + special;
      json::JsonWriter writer;
      writer.string(text);
      const std::string written = writer.take();
      EXPECT_EQ(written, Json(text).dump()) << offset;
      EXPECT_EQ(json::json_string_bytes(text), written.size()) << offset;
      // Either piece may be empty, and a cut may fall inside a character: half of é must pass
      // through unchanged.
      for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        std::string pieces = "\"";
        json::append_json_string_piece(pieces, std::string_view(text).substr(0, cut));
        json::append_json_string_piece(pieces, std::string_view(text).substr(cut));
        pieces += "\"";
        ASSERT_EQ(pieces, written) << offset << " cut at " << cut;
      }
    }
  }
}

}  // namespace
}  // namespace varnex::testing_records
