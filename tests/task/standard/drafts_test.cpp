// Server drafts and the local draft journal: the 409 branch, the journal's
// update after an accepted save, and the journal file itself.
#include "standard_fixture.hpp"
#include "support/planted_link.hpp"

namespace varnex::task::standard::testing {
namespace {

using fake::Reply;

const std::string kDraftsPath = "/api/eng/attempts/" + std::string(kTask) + "/drafts";

// Used both as input and as expected text, so it has to keep the exact form the journal is written
// in, down to the two-space indentation and no newline at the end. The two entries differ in their
// accepted flag, which lets a test see whether a save sets it or leaves it.
constexpr std::string_view kJournal = R"({
  "fields": {
    "risks": {
      "body": "same",
      "baseRevision": 1,
      "savedAt": "2026-12-15T09:00:00+00:00",
      "accepted": false
    },
    "testing": {
      "body": "older",
      "baseRevision": 1,
      "savedAt": "2026-12-15T09:00:00+00:00",
      "accepted": true
    }
  }
})";

class Drafts : public EngWorld {};

// A 409 whose "current" has both body and revision is a result of kind conflict and not an error.
// Any other 409 is an error with the reply's "error" text, even an empty one, or a fixed sentence
// when that is missing or not a text, as with the number 3.
TEST_F(Drafts, RefusalsAndAnswersOfTheSave) {
  sign_in.sign_in_as();
  struct Case {
    std::string name;
    Reply reply;
    std::string result;  // the result, or the error message
  };
  const std::vector<Case> cases = {
      {"409 with the platform's draft", Reply::json(409, R"({"current":{"body":"theirs","revision":9}})"),
       R"({"kind":"conflict","body":"theirs","revision":9})"},
      {"409 with an error", Reply::json(409, R"({"error":"x"})"), "platform error: save draft: x"},
      {"409 with an empty error", Reply::json(409, R"({"error":""})"), "platform error: save draft: "},
      {"409 empty", Reply::status_only(409), "platform error: save draft: the draft could not be saved"},
      {"409 not JSON", Reply::text(409, "busy"), "platform error: save draft: the draft could not be saved"},
      {"409 error a number", Reply::json(409, R"({"error":3})"),
       "platform error: save draft: the draft could not be saved"},
      {"409 current not a draft", Reply::json(409, R"({"current":{"body":"b"}})"),
       "platform error: save draft: the draft could not be saved"},
      {"2xx without revision", Reply::json(200, "{}"),
       "platform error: save draft: unexpected response (error decoding response body)"},
      {"2xx with a negative revision", Reply::json(200, R"({"revision":-1})"),
       "platform error: save draft: unexpected response (error decoding response body)"},
      {"500", Reply::json(500, R"({"error":"down"})"), "platform error: save draft: down"},
      {"401", Reply::status_only(401), "platform error: save draft: Varnex did not accept the request; try again"},
  };
  // Written once for all cases, as none of them may change it. The body and field sent below are
  // those of the "risks" entry, so an update made by mistake would turn its accepted flag to true
  // and show.
  write_text(state_file("drafts.json"), kJournal);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("PUT", kDraftsPath).reply(c.reply);
    auto saved = eng_save_draft(state, kTask, "risks", "same", 1);
    // Both outcomes become one text, so the table can hold a conflict result and an error message
    // in the same column.
    const std::string got = saved ? json::to_json_text(*saved) : error_message(saved.error());
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(read_text(state_file("drafts.json")), kJournal) << "journal untouched";
  }
}

// The entry's baseRevision takes the platform's new revision, while its body and savedAt stay. The
// accepted flag becomes true when the journal holds the same body that was saved; otherwise it
// keeps its value.
TEST_F(Drafts, AnAcceptedSaveUpdatesTheJournal) {
  sign_in.sign_in_as();
  server.on("PUT", kDraftsPath).reply(Reply::json(200, R"({"revision":7})"));
  struct Case {
    std::string name;
    std::optional<std::string> journal;  // none: no file
    std::string field;
    std::string body;
    std::optional<std::string> after;  // none: the file as it was
  };
  const std::string damaged = "{\"fields\":{\"risks\":";
  // In the second case "newer" was saved while the journal holds "older". The entry moves from
  // revision 1 to 7 but keeps "older", and its flag is true because it was true before.
  const std::vector<Case> cases = {
      {"same body: accepted under the new revision", std::string(kJournal), "risks", "same",
       R"({
  "fields": {
    "risks": {
      "body": "same",
      "baseRevision": 7,
      "savedAt": "2026-12-15T09:00:00+00:00",
      "accepted": true
    },
    "testing": {
      "body": "older",
      "baseRevision": 1,
      "savedAt": "2026-12-15T09:00:00+00:00",
      "accepted": true
    }
  }
})"},
      {"changed body: new revision, flag kept", std::string(kJournal), "testing", "newer",
       R"({
  "fields": {
    "risks": {
      "body": "same",
      "baseRevision": 1,
      "savedAt": "2026-12-15T09:00:00+00:00",
      "accepted": false
    },
    "testing": {
      "body": "older",
      "baseRevision": 7,
      "savedAt": "2026-12-15T09:00:00+00:00",
      "accepted": true
    }
  }
})"},
      {"no entry: nothing written", std::string(kJournal), "ai_use", "x", std::nullopt},
      {"no journal: nothing written", std::nullopt, "risks", "same", std::nullopt},
      {"unreadable journal: left alone, still saved", damaged, "risks", "same", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case without a journal needs the file of the case before it gone; removing a file that
    // is not there is no error.
    std::filesystem::remove(state_file("drafts.json"));
    if (c.journal) write_text(state_file("drafts.json"), *c.journal);
    auto saved = eng_save_draft(state, kTask, c.field, c.body, 1);
    ASSERT_TRUE(saved) << error_message(saved.error());
    // The answer is the same in all five cases: what happens to the journal does not decide
    // whether the save succeeded.
    EXPECT_EQ(json::to_json_text(*saved), R"({"kind":"saved","revision":7})");
    if (!c.journal) {
      EXPECT_FALSE(std::filesystem::exists(state_file("drafts.json")));
    } else {
      // A case without an expected text falls back to its own input, so the file must be byte for
      // byte what was put there.
      EXPECT_EQ(read_text(state_file("drafts.json")), c.after.value_or(*c.journal));
    }
  }
}

TEST_F(Drafts, AJournalThatCannotBeReadStillGivesSaved) {
  sign_in.sign_in_as();
  server.on("PUT", kDraftsPath).reply(Reply::json(200, R"({"revision":2})"));
  // A folder makes the read itself fail, which is another path than text that does not parse. It
  // works for any user, while removed permissions would not stop root.
  std::filesystem::create_directories(state_file("drafts.json"));  // a folder in its place
  auto saved = eng_save_draft(state, kTask, "risks", "x", 1);
  ASSERT_TRUE(saved) << error_message(saved.error());
  EXPECT_EQ(json::to_json_text(*saved), R"({"kind":"saved","revision":2})");
}

// The fields are stored as what_changed and then ai_use, and the file must list them the other way
// round. No sign-in is needed, since these calls work on the local file.
TEST_F(Drafts, TheJournalFileKeepsFieldsInByteOrder) {
  ASSERT_TRUE(eng_draft_store(state, kTaskId, "what_changed", "w", 3, false));
  ASSERT_TRUE(eng_draft_store(state, kTaskId, "ai_use", "first", 1, false));
  // The second store of ai_use replaces the first, so two entries remain and not three. The
  // trailing space and the non-ASCII letter must come back unchanged.
  auto stored = eng_draft_store(state, kTaskId, "ai_use", "\u00e9 second ", 2, true);
  ASSERT_TRUE(stored) << error_message(stored.error());
  EXPECT_EQ(stored->body, "\u00e9 second ");

  auto journal = eng_drafts_local(state, kTaskId);
  ASSERT_TRUE(journal);
  const std::string text = read_text(state_file("drafts.json"));
  // The file is the indented text of the journal and nothing more; its last byte is the closing
  // brace, without a newline.
  EXPECT_EQ(json::to_indented_json_text(*journal), text);
  EXPECT_LT(text.find("\"ai_use\""), text.find("\"what_changed\""));
  EXPECT_EQ(journal->fields.size(), 2u);
  EXPECT_EQ(journal->fields["ai_use"].baseRevision, 2u);
  EXPECT_TRUE(journal->fields["ai_use"].accepted);
  EXPECT_EQ(text.back(), '}');
  // The first line and the indentation of the state-file form.
  EXPECT_TRUE(text.starts_with("{\n  \"fields\": {\n    \"ai_use\": {\n      \"body\": ")) << text;
}

// The checks run in the order id, field, length. The first case breaks all three rules and gets
// the message about the id.
TEST_F(Drafts, StoreChecksComeFirst) {
  struct Case {
    std::string name;
    std::string id;
    std::string field;
    std::string body;
    std::string message;  // empty: stored
  };
  std::string e8000;
  // The letter takes two bytes in UTF-8, so this is 8,000 characters in 16,000 bytes. It is
  // accepted, and one more "a" is refused, so the limit counts characters and not bytes.
  for (int i = 0; i < 8000; ++i) e8000 += "\u00e9";
  const std::vector<Case> cases = {
      {"bad id", "x", "Risks", std::string(9000, 'a'), "file not found: engineering task"},
      {"capital field", std::string(kTask), "Risks", "", "execution error: unknown draft field"},
      {"message is a field", std::string(kTask), "message", "", ""},
      {"8,000 two-byte letters", std::string(kTask), "risks", e8000, ""},
      {"8,001", std::string(kTask), "risks", e8000 + "a", "execution error: keep each answer under 8,000 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stored = eng_draft_store(state, c.id, c.field, c.body, 0, false);
    if (c.message.empty()) {
      EXPECT_TRUE(stored) << error_message(stored.error());
    } else {
      ASSERT_FALSE(stored);
      EXPECT_EQ(error_message(stored.error()), c.message);
    }
  }
}

// A missing file is a normal start and gives an empty set of fields, not an error.
TEST_F(Drafts, NoJournalReadsEmpty) {
  auto journal = eng_drafts_local(state, kTask);
  ASSERT_TRUE(journal);
  EXPECT_EQ(json::to_json_text(*journal), R"({"fields":{}})");
}

// A journal that does not parse is kept aside before a store replaces it,
// so the drafts of the other fields can still be recovered.
TEST_F(Drafts, ADamagedJournalIsKeptAside) {
  const std::string damaged = "{\"fields\":{\"risks\":{\"body\":\"an hour of work\"";
  write_text(state_file("drafts.json"), damaged);
  auto listed = eng_drafts_local(state, kTask);
  ASSERT_TRUE(listed);
  // Text that does not parse is listed as no drafts, without an error.
  EXPECT_TRUE(listed->fields.empty());
  EXPECT_EQ(read_text(state_file("drafts.json")), damaged) << "reading changes nothing";

  ASSERT_TRUE(eng_draft_store(state, kTask, "testing", "t", 0, false));
  auto journal = eng_drafts_local(state, kTask);
  ASSERT_TRUE(journal);
  // Just the newly stored field: nothing is salvaged from the damaged text into the new journal.
  EXPECT_EQ(journal->fields.size(), 1u);
  EXPECT_EQ(read_text(state_file("drafts.json.damaged")), damaged);

  // A sound journal is replaced in place, nothing set aside again.
  std::filesystem::remove(state_file("drafts.json.damaged"));
  // The copy from the first store was removed above, so finding one now could come from this store
  // alone.
  ASSERT_TRUE(eng_draft_store(state, kTask, "risks", "r", 0, false));
  EXPECT_FALSE(std::filesystem::exists(state_file("drafts.json.damaged")));
  // The "testing" entry of the earlier store survives, so storing one field leaves the others in
  // place.
  EXPECT_EQ(eng_drafts_local(state, kTask)->fields.size(), 2u);
}

// A link planted at the journal writers' lock is removed as an entry: the
// outside file stays as it was and the journal is a file of its own.
TEST_F(Drafts, APlantedLockIsNeverWrittenThrough) {
  for (const auto kind : testing_support::kPlantedLinks) {
    // The link stands where the store will open its lock and points at a file outside the state
    // folder. It is planted anew in each round, once for each kind of link.
    const testing_support::OutsideFile outside(temp / "outside" / "victim", kind, state_file("drafts.json.lock"));
    ASSERT_TRUE(eng_draft_store(state, kTask, "testing", "t", 0, false));
    outside.expect_untouched(state_file("drafts.json"));
    // at() throws on a missing field, where operator[] would quietly add an empty entry.
    EXPECT_EQ(eng_drafts_local(state, kTask)->fields.at("testing").body, "t");
  }
}

// Each damaged journal is a copy of its own: a second one never replaces
// the first.
TEST_F(Drafts, ASecondDamagedJournalKeepsTheFirstCopy) {
  // The two texts differ, so the checks at the end can tell which copy ended up under which name.
  const std::string first = "{\"fields\":{\"risks\":{\"body\":\"the first hour\"";
  const std::string second = "{\"fields\":{\"risks\":{\"body\":\"the second hour\"";
  write_text(state_file("drafts.json"), first);
  ASSERT_TRUE(eng_draft_store(state, kTask, "testing", "t", 0, false));
  // Overwrites the sound journal that the store above left, so the second store again meets text
  // that does not parse while the first copy still exists.
  write_text(state_file("drafts.json"), second);
  ASSERT_TRUE(eng_draft_store(state, kTask, "testing", "t", 0, false));
  EXPECT_EQ(read_text(state_file("drafts.json.damaged")), first);
  // The first copy keeps the plain name, and the next one gets a number after it.
  EXPECT_EQ(read_text(state_file("drafts.json.damaged-1")), second);
  EXPECT_EQ(eng_drafts_local(state, kTask)->fields.size(), 1u);
}

}  // namespace
}  // namespace varnex::task::standard::testing
