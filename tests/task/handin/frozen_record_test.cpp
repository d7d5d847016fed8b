// The intent record on disk: what reads, what is damaged, and the exact
// bytes of the file form.
#include <functional>
#include <tuple>

#include "task/handin/frozen_record.hpp"
#include "task/handin/send.hpp"
#include "handin_fixture.hpp"

namespace varnex::task::handin {
namespace {

using testing::read_text;
using testing::write_text;

// Checks how the submission record is read from and written to intent.json in the submission
// folder. The read tests build their JSON text from one shared run of required keys, plant it
// through the fixture and compare the outcome: no record, a parsed record, an integrity error or
// an io error. The write tests go the other way and compare the serialized text, so the order of
// the keys matters as much as their values. The two directions meet in a round trip through the
// disk.
const char* const kRequired =
    R"({"clientSubmissionId":"dsk_00000000000000000000000000000001","attemptId":"0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10",)"
    R"("frozenAt":"2026-12-15T10:00:00+00:00","archiveSha256":"ab","archiveBytes":120,"root":"shop-api",)"
    R"("files":[{"path":"a.txt","bytes":1,"sha256":"cd"}],"handoff":{"testing":"t"},"aiUse":"none","state":"frozen")";

// Closes the object that kRequired leaves open. A tail that adds keys must start with its own
// comma; an empty tail gives the ten required keys alone.
std::string with(std::string_view tail) { return std::string(kRequired) + std::string(tail) + "}"; }

class FrozenRecord : public testing::TaskWorld {
 protected:
  // Goes through the real file rather than a parser call, so a case also covers finding and
  // opening it. Writing replaces the earlier text, which lets one test call this repeatedly.
  Result<std::optional<FrozenSubmission>> read_with(std::string_view text) {
    write_text(folder() / "intent.json", text);
    return read_frozen_submission(folder());
  }
};

TEST_F(FrozenRecord, NoFileIsNoRecord) {
  auto missing_folder = read_frozen_submission(folder());
  ASSERT_TRUE(missing_folder);
  // The outer Result succeeds and the inner optional is empty: having no record yet is a normal
  // state, not an error, whether the folder is absent or merely empty.
  EXPECT_FALSE(*missing_folder);
  std::filesystem::create_directories(folder());
  auto empty_folder = read_frozen_submission(folder());
  ASSERT_TRUE(empty_folder);
  EXPECT_FALSE(*empty_folder);
}

TEST_F(FrozenRecord, DamagedContentIsIntegrityAndStaysOnDisk) {
  // Each case spoils one thing in text that otherwise reads. Searching for "frozen" with both
  // quotes finds the state value and not the frozenAt key, and 120 first occurs as archiveBytes.
  // 4294967296 is 2^32, one more than 32 unsigned bits hold. A null sendAttempts is damage,
  // although leaving the key out is accepted.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"truncated", std::string(kRequired).substr(0, 80)},
      {"not JSON", "intent"},
      {"text after the object", with("") + " {}"},
      {"a required key missing", R"({"clientSubmissionId":"x"})"},
      {"a key twice", with(R"(,"clientSubmissionId":"dsk_2")")},
      {"an unknown state", with("").replace(with("").find("\"frozen\""), 8, "\"sent\"")},
      {"a null state", with("").replace(with("").find("\"frozen\""), 8, "null")},
      {"a negative size", with("").replace(with("").find("120"), 3, "-1")},
      {"a fractional size", with("").replace(with("").find("120"), 3, "1.5")},
      {"too many attempts", with(R"(,"sendAttempts":4294967296)")},
      {"a null attempt count", with(R"(,"sendAttempts":null)")},
      {"an array", "[]"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    auto read = read_with(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), AppError::integrity("the submission record on this computer is damaged"));
    // Reading must not repair, truncate or delete a damaged record; the bytes stay as they were.
    EXPECT_EQ(read_text(folder() / "intent.json"), text);
  }
}

// Io saying what is there: the system's own text for a folder, and for a
// FIFO (opened without blocking, never read) its kind.
TEST_F(FrozenRecord, AnEntryThatIsNoFileInItsPlaceIsIoSayingWhatItIs) {
  const auto intent = folder() / "intent.json";
  const std::vector<std::tuple<const char*, std::function<void()>, std::string>> cases = {
      {"a folder", [&] { std::filesystem::create_directories(intent); }, "Is a directory (os error 21)"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(intent.c_str(), 0600), 0); }, "intent.json is a FIFO, not a regular file"},
  };
  for (const auto& [name, plant, text] : cases) {
    SCOPED_TRACE(name);
    // Both cases use the same path, so what the previous one planted has to go first, or mkfifo
    // would fail on the existing folder.
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    plant();
    auto read = read_frozen_submission(folder());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), AppError::io(text));
  }
}

// The submission folder is reached from the state folder without following
// a link: a folder swapped for a link to an outside one holding a record and
// an archive gives neither.
TEST_F(FrozenRecord, ASubmissionFolderSwappedForALinkIsNotRead) {
  const auto outside = temp / "outside";
  write_text(outside / "intent.json", with(""));
  write_text(outside / "archive.zip", "PK");
  std::filesystem::create_directories(folder().parent_path());
  std::filesystem::create_directory_symlink(outside, folder());
  // The link stands where a folder is required, so the system reports ENOTDIR.
  const std::string loop = "Not a directory (os error 20)";

  auto read = read_frozen_submission(folder());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), AppError::io(loop).text());

  FrozenSubmission record;
  // Matches the two bytes of "PK" outside, so a wrong size cannot be the reason the load fails.
  record.archiveBytes = 2;
  auto archive = load_frozen_archive(folder(), record);
  ASSERT_FALSE(archive);
  // The same cause is classed differently here: the record read passes on the io error, while the
  // archive load wraps its text in an integrity error about a missing archive.
  EXPECT_EQ(archive.error().text(),
            AppError::integrity("the frozen submission archive is missing from this computer (" + loop + ")").text());
}

TEST_F(FrozenRecord, TheRequiredKeysAloneReadWithDefaultsAndWriteAllFifteen) {
  // An unknown key does not make the record damaged. It is dropped on reading, so the text written
  // below no longer holds it.
  auto read = read_with(with(R"(,"unknownKey":[1,2])"));
  ASSERT_TRUE(read && *read);
  const FrozenSubmission& record = **read;
  EXPECT_EQ(record.sendAttempts, 0U);
  // These are tests for presence: receiptMatches is unset here, which differs from a stored false.
  EXPECT_FALSE(record.lastAttemptAt || record.lastError || record.receipt || record.receiptMatches);
  // Ten required keys plus these five make fifteen. The comparison is exact because kRequired is
  // already compact and in the written order; absent values come out as null instead of being left
  // out.
  EXPECT_EQ(serialize_frozen_submission(record),
            with(R"(,"sendAttempts":0,"lastAttemptAt":null,"lastError":null,"receipt":null,"receiptMatches":null)"));
}

TEST_F(FrozenRecord, ReceiptsAreKeptAsSent) {
  struct ReceiptCase {
    const char* stored;
    const char* written;
  };
  // A receipt may be a JSON value of several kinds, not just an object. Arrays keep their order,
  // while object keys come back sorted at each level, so {"z":1,"a":...} is written with a first.
  for (const ReceiptCase c : {ReceiptCase{"null", "null"}, ReceiptCase{R"("text")", R"("text")"},
                              ReceiptCase{"[1,{\"b\":2,\"a\":1}]", "[1,{\"a\":1,\"b\":2}]"},
                              ReceiptCase{R"({"z":1,"a":{"y":true,"b":null}})", R"({"a":{"b":null,"y":true},"z":1})"}}) {
    SCOPED_TRACE(c.stored);
    auto read = read_with(with(std::string(R"(,"receipt":)") + c.stored));
    ASSERT_TRUE(read && *read);
    // A stored null reads as no receipt, and is written as null again.
    EXPECT_EQ((*read)->receipt.has_value(), std::string_view(c.stored) != "null");
    const std::string compact = serialize_frozen_submission(**read);
    // The trailing comma is there because receiptMatches follows; it also makes the match cover
    // the whole value, not just its beginning.
    EXPECT_NE(compact.find(std::string(R"("receipt":)") + c.written + ","), std::string::npos) << compact;
  }
}

TEST_F(FrozenRecord, TheFileFormIsIndentedInDeclaredOrder) {
  FrozenSubmission record;
  record.clientSubmissionId = "dsk_1";
  record.attemptId = std::string(testing::kTask);
  record.frozenAt = "2026-12-15T10:00:00+00:00";
  record.archiveSha256 = "ab";
  record.archiveBytes = 7;
  record.root = "shop-api";
  record.files = {{"a.txt", 1, "cd"}};
  record.handoff = {{"testing", "t"}, {"risks", "r"}};  // written risks first
  record.aiUse = "none";
  record.state = FreezeState::accepted;
  record.sendAttempts = 2;
  record.lastAttemptAt = "2026-12-15T11:00:00+00:00";
  record.receipt = nlohmann::json{{"submissionId", "s-1"}, {"clientSubmissionId", "dsk_1"}};
  record.receiptMatches = false;
  // Nothing in this test creates the submission folder beforehand, so the write has to manage
  // without it.
  ASSERT_TRUE(write_frozen_submission(folder(), record));
  // Compared byte for byte: two spaces per level, record fields in declared order, keys inside
  // handoff and receipt sorted, and no newline after the last brace.
  EXPECT_EQ(read_text(folder() / "intent.json"), R"({
  "clientSubmissionId": "dsk_1",
  "attemptId": "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10",
  "frozenAt": "2026-12-15T10:00:00+00:00",
  "archiveSha256": "ab",
  "archiveBytes": 7,
  "root": "shop-api",
  "files": [
    {
      "path": "a.txt",
      "bytes": 1,
      "sha256": "cd"
    }
  ],
  "handoff": {
    "risks": "r",
    "testing": "t"
  },
  "aiUse": "none",
  "state": "accepted",
  "sendAttempts": 2,
  "lastAttemptAt": "2026-12-15T11:00:00+00:00",
  "lastError": null,
  "receipt": {
    "clientSubmissionId": "dsk_1",
    "submissionId": "s-1"
  },
  "receiptMatches": false
})");
  auto back = read_frozen_submission(folder());
  ASSERT_TRUE(back && *back);
  // Compares the whole record, so a field that was written but not read back would show up here.
  EXPECT_EQ(**back, record);

  // Empty containers stay on one line as [] and {}, rather than turning into null or disappearing.
  // The second write replaces the first file.
  record.files.clear();
  record.handoff.clear();
  ASSERT_TRUE(write_frozen_submission(folder(), record));
  const std::string empty = read_text(folder() / "intent.json");
  EXPECT_NE(empty.find("\"files\": [],"), std::string::npos) << empty;
  EXPECT_NE(empty.find("\"handoff\": {},"), std::string::npos) << empty;
}

}  // namespace
}  // namespace varnex::task::handin
