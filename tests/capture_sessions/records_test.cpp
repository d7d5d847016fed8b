// The readers of the tool's session.json and sync.json, over file bytes.
#include <gtest/gtest.h>

#include "capture_sessions/capture_sessions.hpp"

namespace varnex::capture_sessions {
namespace {

// A whole session.json in declared order with the given members replaced
// (the text after "version" etc. is spliced in as written).
const std::string kSession =
    R"({"version":1,"clientSessionId":"s1","serverSessionId":"srv","root":"/p","label":"L",)"
    R"("consent":{"projectFiles":true,"aiContent":false},"status":"stopped","startedAt":"t0",)"
    R"("stoppedAt":"t1","serverStopped":true,"adapters":[{"adapter":"cursor","adapterVersion":"1","toolVersion":"2"}]})";

// Cuts out the member's name and value together, so a replacement can also rename the key or
// repeat it. A name that is not found leaves the record unchanged, and an accepted case would then
// pass without testing anything.
std::string with(std::string_view member, std::string_view replacement) {
  std::string text = kSession;
  // The opening quote is part of the search, so a name that is only the tail of a longer key does
  // not match. The first match is taken, which matters for names that occur again inside adapters.
  const auto at = text.find(std::string("\"") + std::string(member) + "\":");
  if (at == std::string::npos) return text;
  // Members are flat here except consent and adapters, whose values end at
  // their closing bracket.
  std::size_t end = at;
  // For consent the brace raises the depth to 1, the comma between its two members is passed over,
  // the closing brace brings it back to 0 and the next comma ends the value. Quoted text is not
  // recognised, so the values in kSession must hold no commas or brackets.
  int depth = 0;
  for (end = text.find(':', at) + 1; end < text.size(); ++end) {
    const char c = text[end];
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      // The last member has no comma after it. Its value ends at the record's own closing brace,
      // which stays in the text.
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) break;
  }
  text.replace(at, end - at, replacement);
  return text;
}

// Each case has one reason to be accepted or refused, and mostly differs from kSession in a single
// member, so a failure points at one rule.
TEST(LocalSessionReader, AcceptedAndRefusedForms) {
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  // A version is a whole number from 0 to 4294967295, written without fraction or exponent: 1.0
  // and 1e3 are refused. Unknown keys may repeat, known ones may not, even when the first value
  // was null or both are equal. Only the three optional members may be null or missing; in the
  // array form they still need their place, so 10 or 12 values fail. Around the record only JSON
  // white space is allowed, which rules out a form feed and a byte-order mark.
  const std::vector<Case> cases = {
      {"declared order", kSession, true},
      {"another order with unknown keys of every kind, repeated",
       R"({"x":1,"adapters":[],"serverStopped":false,"x":[1,{"a":null}],"startedAt":"t0","status":"s","x":"y",)"
       R"("consent":[true,true],"label":"L","root":"/p","clientSessionId":"s1","version":1,"z":{"q":true}})",
       true},
      {"serverSessionId, stoppedAt and toolVersion left out",
       R"({"version":1,"clientSessionId":"s1","root":"/p","label":"L","consent":{"projectFiles":true,"aiContent":true},)"
       R"("status":"s","startedAt":"t0","serverStopped":false,"adapters":[{"adapter":"a","adapterVersion":"1"}]})",
       true},
      {"version 4294967295", with("version", R"("version":4294967295)"), true},
      {"version 2 reads (the list leaves it out)", with("version", R"("version":2)"), true},
      {"the array form: 11 values, nulls for absent optionals",
       R"([1,"s1",null,"/p","L",[true,false],"s","t0",null,false,[["cursor","1",null]]])", true},
      {"trailing white space", kSession + " \t\r\n", true},
      {"leading white space", "\n " + kSession, true},
      {"version 4294967296", with("version", R"("version":4294967296)"), false},
      {"version -1", with("version", R"("version":-1)"), false},
      {"version 1.0", with("version", R"("version":1.0)"), false},
      {"version 1e3", with("version", R"("version":1e3)"), false},
      {"version as text", with("version", R"("version":"1")"), false},
      {"consent null", with("consent", R"("consent":null)"), false},
      {"adapters null", with("adapters", R"("adapters":null)"), false},
      {"adapters as an object", with("adapters", R"("adapters":{})"), false},
      {"label null", with("label", R"("label":null)"), false},
      {"label missing", with("label", R"("labelx":"L")"), false},
      {"serverStopped as text", with("serverStopped", R"("serverStopped":"true")"), false},
      {"an adapter without adapterVersion", with("adapters", R"("adapters":[{"adapter":"cursor"}])"), false},
      {"stoppedAt null, then repeated", with("stoppedAt", R"("stoppedAt":null,"stoppedAt":"t1")"), false},
      {"a known key repeated with an equal value", with("label", R"("label":"L","label":"L")"), false},
      {"the array form with 10 values", R"([1,"s1",null,"/p","L",[true,false],"s","t0",null,false])", false},
      {"the array form with 12 values",
       R"([1,"s1",null,"/p","L",[true,false],"s","t0",null,false,[],null])", false},
      {"a consent of three values", with("consent", R"("consent":[true,false,true])"), false},
      {"{} lacks version", "{}", false},
      {"another character after the record", kSession + " x", false},
      {"a second value after the record", kSession + " {}", false},
      {"an empty file", "", false},
      {"only white space", " \n\t", false},
      {"a byte-order mark", "\xEF\xBB\xBF" + kSession, false},
      {"a form feed before the record", "\f" + kSession, false},
      {"null", "null", false},
      {"half-written", kSession.substr(0, kSession.size() / 2), false},
      {"text that is not UTF-8", with("label", "\"label\":\"\xff\""), false},
  };
  for (const auto& c : cases) {
    auto read = read_local_session(c.text);
    // A case that should have been refused has no error to show, so the reader's message is added
    // only when the read failed.
    EXPECT_EQ(read.has_value(), c.accepted) << c.what << ": " << c.text
                                            << (read ? "" : "\n  " + read.error().display());
  }
}

TEST(LocalSessionReader, ReadsEveryField) {
  auto read = read_local_session(kSession);
  ASSERT_TRUE(read) << read.error().display();
  // Every member differs from its default, so a field the reader forgot to fill makes the
  // comparison fail. Designated initializers must follow the order of declaration.
  const LocalSession expected{.version = 1,
                              .clientSessionId = "s1",
                              .serverSessionId = "srv",
                              .root = "/p",
                              .label = "L",
                              .consent = {.projectFiles = true, .aiContent = false},
                              .status = "stopped",
                              .startedAt = "t0",
                              .stoppedAt = "t1",
                              .serverStopped = true,
                              .adapters = {{.adapter = "cursor", .adapterVersion = "1", .toolVersion = "2"}}};
  EXPECT_EQ(*read, expected);
  // null and a missing key both give an absent optional.
  auto nulls = read_local_session(with("serverSessionId", R"("serverSessionId":null)"));
  ASSERT_TRUE(nulls);
  // The key is present with null here; the table above only shows that such records are accepted,
  // not what they yield.
  EXPECT_EQ(nulls->serverSessionId, std::nullopt);
  auto array = read_local_session(R"([1,"s1",null,"/p","L",[true,false],"s","t0",null,false,[]])");
  ASSERT_TRUE(array);
  // Values in the array form go by position: the first of the two is projectFiles, the second
  // aiContent. Swapping those members in the struct would swap the user's consent.
  EXPECT_EQ(array->consent, (CaptureConsentView{.projectFiles = true, .aiContent = false}));
  EXPECT_TRUE(array->adapters.empty());
}

// Every member of this record is optional, so {} is valid, but the array form still needs all six
// places. The fourth place is sent, hence the 5 in that case.
TEST(SyncRecordReader, AcceptedAndRefusedForms) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<SyncRecord> record;  // none: refused
  };
  // An empty lastError is kept as a present, empty text and is not the same as null. Counts follow
  // the rule for version: -1, 2.0 and a number in quotes refuse the whole record, not just that
  // member. As with the session record, unknown keys may repeat and known ones may not.
  const std::vector<Case> cases = {
      {"{} has every field absent", "{}", SyncRecord{}},
      {"nulls are absent", R"({"lastAttemptAt":null,"lastSuccessAt":null,"lastError":null,"sent":null})", SyncRecord{}},
      {"every field", R"({"lastAttemptAt":"a","lastSuccessAt":"b","lastError":"","sent":3,"duplicates":0,"rejected":4294967295})",
       SyncRecord{.lastAttemptAt = "a", .lastSuccessAt = "b", .lastError = "", .sent = 3, .duplicates = 0,
                  .rejected = 4294967295u}},
      {"the array form of six", "[null,null,null,5,null,null]", SyncRecord{.sent = 5}},
      {"the array form of four", "[null,null,null,5]", std::nullopt},
      {"the array form of seven", "[null,null,null,5,null,null,null]", std::nullopt},
      {"an unused field of the wrong type", R"({"rejected":"2"})", std::nullopt},
      {"sent -1", R"({"sent":-1})", std::nullopt},
      {"sent 2.0", R"({"sent":2.0})", std::nullopt},
      {"lastError repeated after null", R"({"lastError":null,"lastError":"x"})", std::nullopt},
      {"unknown keys repeated", R"({"x":1,"x":2,"sent":1})", SyncRecord{.sent = 1}},
      {"an array of the wrong kind", R"("{}")", std::nullopt},
      {"not JSON", "{sent:1}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_sync_record(c.text);
    // Stops at the first mismatch, because the comparison below reads both optionals and needs
    // them to agree on being present.
    ASSERT_EQ(read.has_value(), c.record.has_value()) << c.what << (read ? "" : ": " + read.error().display());
    if (read) {
      EXPECT_EQ(*read, *c.record) << c.what;
    }
  }
}

}  // namespace
}  // namespace varnex::capture_sessions
