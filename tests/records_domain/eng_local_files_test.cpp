// The per-task local files: the local record `{attemptId}.json` and the
// draft journal, with the platform's draft answers that update the journal.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cases.hpp"
#include "records/task/drafts.hpp"
#include "records/task/local_state.hpp"

namespace {

using namespace varnex::records;
using records_test::Case;
using records_test::RecordCases;
using records_test::from_text;

// Serves as input and as expected output, so its key order and lack of spaces must match what the
// writer produces. Reordering the keys here would still read correctly but would fail the
// comparison.
const std::string kFile = R"({"path":"src/app.py","sha256":"aa","bytes":12})";
// All seven package keys are filled because the same text is fed in and expected back. A key left
// out would be written as null, and the two sides would differ.
const std::string kPackage =
    R"({"sha256":"bb","bytes":300,"fileCount":2,"createdAt":"t","uploadId":"u1","uploadStatus":"accepted","serverSha256":"bb"})";
// Like the package text, this is spliced into both the input and the expected output, so the eight
// keys stand in the order in which the writer emits them.
const std::string kLocalReceipt =
    R"({"attemptId":"a1","submissionId":"s1","archiveSha256":"bb","archiveBytes":300,"submittedAt":"t",)"
    R"("late":false,"processing":"queued","alreadySubmitted":false})";

// Builds an input object by pasting `files` in unescaped as the value of starterFiles, so a case
// can pass a list, null or a faulty entry. `tail` lands just before the closing brace and must
// bring its own leading comma. For example, the tail `,"starterRoot":"x"` gives the object a
// second starterRoot, which is how the repeated key case is made.
std::string local(const std::string& files, const std::string& tail = "") {
  return R"({"attemptId":"a1","projectDir":"/p/engineering-a1/starter","starterRoot":"starter",)"
         R"("starterSha256":"cc","materializedAt":"t","starterFiles":)" + files + tail + "}";
}
// Builds the text expected back. Unlike `local`, it has all eight keys at every call, because an
// absent package or receipt is written as null instead of being left out. lastPackage precedes
// receipt even when the input had them the other way round.
std::string local_out(const std::string& files, const std::string& package = "null",
                      const std::string& receipt_text = "null") {
  return R"({"attemptId":"a1","projectDir":"/p/engineering-a1/starter","starterRoot":"starter",)"
         R"("starterSha256":"cc","materializedAt":"t","starterFiles":)" + files + R"(,"lastPackage":)" + package +
         R"(,"receipt":)" + receipt_text + "}";
}
// Six positional values with the outer array left open: the last bracket here closes only the
// starterFiles list. Each case adds either `]` to stop at six values or a comma and further
// values. It copies kFile while being initialised, so it must stay below it.
const std::string kArrayHead = R"(["a1","/p/engineering-a1/starter","starter","cc","t",[)" + kFile + "]";

// `accepted` is spelled out as true so that this text can stand on both sides of a case. Without
// the key, the output would gain `"accepted":false` and no longer equal the input.
const std::string kDraft = R"({"body":"b","baseRevision":3,"savedAt":"t","accepted":true})";

// Binds the record type once, so that a row below needs only the reader, the input and the
// expected result. That result is the rewritten record, or `error: ` followed by the message.
const auto state = from_text<EngLocalState>;
const auto journal = from_text<DraftJournal>;
const auto entry = from_text<LocalDraft>;

// An array may stop after six of the eight values, which leaves package and receipt null, but five
// values fail. Nine values fail as trailing characters because reading ends at the eighth. A
// package is stricter by position than by key: its last three keys may be absent from an object,
// yet an array of six values is refused. A repeated key fails as soon as it is met, so the receipt
// holding only `late` twice reports the duplicate and not its missing keys. Sizes must be written
// as plain integers: 1e3 counts as floating point although its value is whole.
INSTANTIATE_TEST_SUITE_P(LocalRecord, RecordCases, testing::Values(
    Case{"all eight keys, package and receipt null", state,
         local("[" + kFile + "]", R"(,"lastPackage":null,"receipt":null)"), local_out("[" + kFile + "]")},
    Case{"without package and receipt keys", state, local("[]"), local_out("[]")},
    Case{"package with optional ids absent", state,
         local("[]", R"(,"lastPackage":{"sha256":"bb","bytes":1,"fileCount":1,"createdAt":"t"})"),
         local_out("[]",
                   R"({"sha256":"bb","bytes":1,"fileCount":1,"createdAt":"t","uploadId":null,"uploadStatus":null,"serverSha256":null})")},
    Case{"package and receipt present", state,
         local("[]", R"(,"receipt":)" + kLocalReceipt + R"(,"lastPackage":)" + kPackage), local_out("[]", kPackage, kLocalReceipt)},
    Case{"unknown keys at every level are dropped", state,
         local(R"([{"path":"src/app.py","x":[1],"sha256":"aa","bytes":12}])", R"(,"note":{"a":1})"),
         local_out("[" + kFile + "]")},
    Case{"array of six values", state, kArrayHead + "]", local_out("[" + kFile + "]")},
    Case{"array of eight values", state, kArrayHead + ",[\"bb\",1,1,\"t\",null,null,null],null]",
         local_out("[" + kFile + "]",
                   R"({"sha256":"bb","bytes":1,"fileCount":1,"createdAt":"t","uploadId":null,"uploadStatus":null,"serverSha256":null})")},
    Case{"array of five values", state, R"(["a1","/p","starter","cc","t"])",
         "error: invalid length 5, expected struct EngLocalState with 8 elements"},
    Case{"array of nine values", state, kArrayHead + ",null,null,null]", "error: trailing characters"},
    Case{"starter file without sha256", state, local(R"([{"path":"a","bytes":1}])"), "error: missing field `sha256`"},
    Case{"starter file as two values", state, local(R"([["a","aa"]])"),
         "error: invalid length 2, expected struct StarterFile with 3 elements"},
    Case{"package without createdAt", state,
         local("[]", R"(,"lastPackage":{"sha256":"bb","bytes":1,"fileCount":1})"), "error: missing field `createdAt`"},
    Case{"package as six values", state, local("[]", R"(,"lastPackage":["bb",1,1,"t",null,null])"),
         "error: invalid length 6, expected struct LocalPackage with 7 elements"},
    Case{"receipt lacking a key", state,
         local("[]", R"(,"receipt":{"attemptId":"a1","submissionId":"s1","archiveSha256":"bb","archiveBytes":3,)"
                     R"("submittedAt":"t","late":false,"processing":"q"})"),
         "error: missing field `alreadySubmitted`"},
    Case{"size at the u64 bound", state, local(R"([{"path":"a","sha256":"aa","bytes":18446744073709551615}])"),
         local_out(R"([{"path":"a","sha256":"aa","bytes":18446744073709551615}])")},
    Case{"negative size", state, local(R"([{"path":"a","sha256":"aa","bytes":-1}])"),
         "error: invalid value: integer `-1`, expected u64"},
    Case{"size with a fraction", state, local(R"([{"path":"a","sha256":"aa","bytes":1.5}])"),
         "error: invalid type: floating point `1.5`, expected u64"},
    Case{"size in exponent form", state, local(R"([{"path":"a","sha256":"aa","bytes":1e3}])"),
         "error: invalid type: floating point `1000.0`, expected u64"},
    Case{"size as a text", state, local(R"([{"path":"a","sha256":"aa","bytes":"12"}])"),
         "error: invalid type: string \"12\", expected u64"},
    Case{"repeated key at the top", state, local("[]", R"(,"starterRoot":"x")"), "error: duplicate field `starterRoot`"},
    Case{"repeated key in a starter file", state, local(R"([{"path":"a","path":"b","sha256":"aa","bytes":1}])"),
         "error: duplicate field `path`"},
    Case{"repeated key in the receipt", state,
         local("[]", R"(,"receipt":{"late":true,"late":true})"), "error: duplicate field `late`"},
    Case{"starterFiles null", state, local("null"), "error: invalid type: null, expected a sequence"},
    Case{"followed by other text", state, local("[]") + "{}", "error: trailing characters"},
    Case{"beginning with a byte-order mark", state, "\xEF\xBB\xBF" + local("[]"), "error: expected value"}));

// The two levels treat duplicates differently: `fields` is a record key and may appear once, while
// the names inside it are map keys, where the later entry replaces the earlier. Output order
// follows the bytes, so `Zed` precedes `ai_use`, since capitals sort below small letters.
// `accepted` becomes false when it is absent, but an explicit null is refused. One past the
// largest u64, 18446744073709551616, is read as floating point, so the error names a wrong type
// and not a range.
INSTANTIATE_TEST_SUITE_P(DraftJournal, RecordCases, testing::Values(
    Case{"empty object", journal, "{}", R"({"fields":{}})"},
    Case{"empty array", journal, "[]", R"({"fields":{}})"},
    Case{"empty fields", journal, R"({"fields":{}})", R"({"fields":{}})"},
    Case{"array of one map", journal, R"([{"risks":)" + kDraft + "}]", R"({"fields":{"risks":)" + kDraft + "}}"},
    Case{"array of two values", journal, "[{},{}]", "error: trailing characters"},
    Case{"fields null", journal, R"({"fields":null})", "error: invalid type: null, expected a map"},
    Case{"fields as an array", journal, R"({"fields":[]})", "error: invalid type: sequence, expected a map"},
    Case{"a name twice keeps the second entry", journal,
         R"({"fields":{"risks":{"body":"old","baseRevision":1,"savedAt":"t"},"risks":)" + kDraft + "}}",
         R"({"fields":{"risks":)" + kDraft + "}}"},
    Case{"fields twice fails", journal, R"({"fields":{},"fields":{}})", "error: duplicate field `fields`"},
    Case{"names written in byte order", journal,
         R"({"fields":{"what_changed":)" + kDraft + R"(,"ai_use":)" + kDraft + R"(,"Zed":)" + kDraft + "}}",
         R"({"fields":{"Zed":)" + kDraft + R"(,"ai_use":)" + kDraft + R"(,"what_changed":)" + kDraft + "}}"},
    Case{"a faulty entry fails the journal", journal, R"({"fields":{"risks":{"body":"b","savedAt":"t"}}})",
         "error: missing field `baseRevision`"},
    Case{"entry without accepted", entry, R"({"body":"b","baseRevision":0,"savedAt":"t"})",
         R"({"body":"b","baseRevision":0,"savedAt":"t","accepted":false})"},
    Case{"entry accepted null", entry, R"({"body":"b","baseRevision":0,"savedAt":"t","accepted":null})",
         "error: invalid type: null, expected a boolean"},
    Case{"entry without savedAt", entry, R"({"body":"b","baseRevision":0})", "error: missing field `savedAt`"},
    Case{"entry as three values", entry, R"(["b",7,"t"])",
         R"({"body":"b","baseRevision":7,"savedAt":"t","accepted":false})"},
    Case{"entry as two values", entry, R"(["b",7])",
         "error: invalid length 2, expected struct LocalDraft with 4 elements"},
    Case{"revision at the u64 bound", entry, R"(["b",18446744073709551615,"t",true])",
         R"({"body":"b","baseRevision":18446744073709551615,"savedAt":"t","accepted":true})"},
    Case{"revision past the u64 bound", entry, R"(["b",18446744073709551616,"t"])",
         "error: invalid type: floating point `1.8446744073709552e19`, expected u64"},
    Case{"revision quoted", entry, R"(["b","7","t"])", "error: invalid type: string \"7\", expected u64"},
    Case{"draft saved", from_text<DraftOk>, R"({"revision":4})", R"({"revision":4})"},
    Case{"draft saved as an empty array", from_text<DraftOk>, "[]",
         "error: invalid length 0, expected struct DraftOk with 1 element"},
    Case{"draft conflict with extra keys", from_text<DraftConflict>,
         R"({"error":"conflict","current":{"body":"x","revision":9}})", R"({"current":{"body":"x","revision":9}})"},
    Case{"draft conflict without a revision", from_text<DraftConflict>, R"({"current":{"body":"x"}})",
         "error: missing field `revision`"}));

// Returns the bytes of a stored expected text. A file that can't be opened gives an empty string
// and no error of its own, so a wrong name or path shows up as a failed comparison against empty
// text.
std::string golden(const char* name) {
  // Binary mode keeps line ends as they are stored, which matters because the caller compares byte
  // for byte.
  std::ifstream in(std::string(VARNEX_SOURCE_DIR) + "/tests/records_domain/golden/" + name, std::ios::binary);
  std::stringstream text;
  // Copying the stream buffer keeps all spaces and newlines, which formatted extraction with `>>`
  // would skip or split on.
  text << in.rdbuf();
  return text.str();
}

TEST(EngLocalRecordFile, IsWrittenIndentedAndReadsBackEqual) {
  // The values are chosen to show mix-ups: the starter, the two files and the package use
  // different hash letters, one file has size 0, and a null uploadStatus sits between two filled
  // fields. Designated initialisers must follow the declaration order, so reordering the struct's
  // fields means reordering them here too.
  EngLocalState record{
      .attemptId = "3f2a9c1e-0b7d-4e6a-9f10-2c8d5e7a1b34",
      .projectDir = "/home/ana/Documents/Varnex/engineering-3f2a9c1e/starter",
      .starterRoot = "starter",
      .starterSha256 = std::string(64, 'a'),
      .materializedAt = "2025-03-04T10:11:12Z",
      .starterFiles = {{.path = "README.md", .sha256 = std::string(64, 'b'), .bytes = 120},
                       {.path = "src/app.py", .sha256 = std::string(64, 'c'), .bytes = 0}},
      .lastPackage = LocalPackage{.sha256 = std::string(64, 'd'),
                                  .bytes = 4096,
                                  .fileCount = 2,
                                  .createdAt = "2025-03-04T11:00:00Z",
                                  .uploadId = "u-1",
                                  .uploadStatus = std::nullopt,
                                  .serverSha256 = std::string(64, 'd')},
      .receipt = EngReceipt{.attemptId = "3f2a9c1e-0b7d-4e6a-9f10-2c8d5e7a1b34",
                            .submissionId = "s-9",
                            .archiveSha256 = std::string(64, 'd'),
                            .archiveBytes = 4096,
                            .submittedAt = "2025-03-04T12:00:00Z",
                            .late = true,
                            .processing = "queued",
                            .alreadySubmitted = false}};
  const std::string text = varnex::json::to_indented_json_text(record);
  // This is an EXPECT, so a change in layout is reported and the read-back below still runs.
  EXPECT_EQ(text, golden("eng_local_state.json"));
  auto back = varnex::json::read_json<EngLocalState>(text);
  // This has to be an ASSERT because the next line dereferences the result, and a failed read
  // holds an error in place of a record.
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, record);
}

TEST(EngLocalRecordFile, FreshRecordWritesEmptyListOnItsLineAndNulls) {
  EngLocalState record{.attemptId = "a1",
                       .projectDir = "/p",
                       .starterRoot = "project",
                       .starterSha256 = "cc",
                       .materializedAt = "t",
                       .starterFiles = {},
                       .lastPackage = std::nullopt,
                       .receipt = std::nullopt};
  // The expected text pins the layout: two spaces of indent, one space after each colon, `[]` kept
  // on its key's line, and no newline after the closing brace.
  EXPECT_EQ(varnex::json::to_indented_json_text(record),
            "{\n"
            "  \"attemptId\": \"a1\",\n"
            "  \"projectDir\": \"/p\",\n"
            "  \"starterRoot\": \"project\",\n"
            "  \"starterSha256\": \"cc\",\n"
            "  \"materializedAt\": \"t\",\n"
            "  \"starterFiles\": [],\n"
            "  \"lastPackage\": null,\n"
            "  \"receipt\": null\n"
            "}");
}

TEST(DraftJournalFile, EmptyJournalIsAnEmptyFieldsObject) {
  // An empty map stays on its key's line as `{}`, just as an empty list does in the local record.
  EXPECT_EQ(varnex::json::to_indented_json_text(DraftJournal{}), "{\n  \"fields\": {}\n}");
}

TEST(DraftJournalFile, JournalWithEntriesReadsBackEqual) {
  DraftJournal drafts;
  // This name goes in before `ai_use`, against byte order, so the order check below can't pass
  // through insertion order. The quotes and newline in the body force escaping, and `accepted` is
  // left to its default.
  drafts.fields["what_changed"] = {.body = "Fixed \"quotes\"\nand lines", .baseRevision = 2, .savedAt = "t1"};
  drafts.fields["ai_use"] = {.body = "none", .baseRevision = 0, .savedAt = "t2", .accepted = true};
  const std::string text = varnex::json::to_indented_json_text(drafts);
  // If `ai_use` were missing, find would return npos, the largest position, and the check would
  // fail. A missing `what_changed` would pass here, but the equality check at the end catches it.
  EXPECT_LT(text.find("\"ai_use\""), text.find("\"what_changed\""));
  auto back = varnex::json::read_json<DraftJournal>(text);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, drafts);
}

}  // namespace
