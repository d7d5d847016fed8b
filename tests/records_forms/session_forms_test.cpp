/*
 * Pins the exact JSON text of the session records: events, progress steps, posts, state patches,
 * file snapshots, sync summaries and command results. Most checks build a record in memory and
 * compare its compact text byte for byte, so a change of key name, key order or null handling
 * shows up as a failure. Records written directly keep their declared member order, while those
 * turned into a parsed value first come out with sorted keys. Events and sync summaries are also
 * read back, to fix which members may be missing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/collect_forms.hpp"
#include "records/argument_records.hpp"
#include "records/session_forms.hpp"

namespace varnex {
namespace {

using Json = nlohmann::json;

TEST(EventForm, LogLineLeavesOutAnAbsentPlatformIdAndSortsPayloadKeys) {
  Event e{7, "2024-05-01T10:00:00Z", "file_saved", Json::parse(R"({"path":"a","bytes":3})"), std::nullopt};
  // The line form ends with a newline, which the plain text form below does not have. The payload
  // was given as path, bytes and comes out as bytes, path, because the JSON library keeps object
  // keys sorted; the event's own members stay in declared order.
  EXPECT_EQ(json::to_json_line(e),
            R"({"seq":7,"ts":"2024-05-01T10:00:00Z","kind":"file_saved","payload":{"bytes":3,"path":"a"}})"
            "\n");
  // A null payload is still written as null, whereas an absent platform id drops its key.
  e.payload = nullptr;
  e.platform_event_id = "pe-1";
  EXPECT_EQ(json::to_json_text(e),
            R"({"seq":7,"ts":"2024-05-01T10:00:00Z","kind":"file_saved","payload":null,"platform_event_id":"pe-1"})");
  EXPECT_EQ(json::to_json_text(std::vector<Event>{}), "[]");
}

TEST(EventForm, LinesReadBackWithTheirExactKeys) {
  struct Case {
    std::string line;
    std::string expected;
  };
  // Extra members are ignored, but key names are case-sensitive: "Kind" counts as unknown, so
  // `kind` is reported missing. A missing field is placed at the closing brace, column 29 of the
  // 29-character line, and the bad number at its last digit, column 9.
  const std::vector<Case> cases = {
      {R"({"seq":1,"ts":"t","kind":"k","payload":{"x":1}})", "ok"},
      {R"({"seq":1,"ts":"t","kind":"k","payload":null,"platform_event_id":null,"extra":[1]})", "ok"},
      {R"({"seq":1,"ts":"t","kind":"k"})", "missing field `payload` at line 1 column 29"},
      {R"({"seq":1,"ts":"t","Kind":"k","payload":1})", "missing field `kind` at line 1 column 41"},
      {R"({"seq":-1,"ts":"t","kind":"k","payload":1})", "invalid value: integer `-1`, expected u64 at line 1 column 9"},
  };
  for (const auto& c : cases) {
    auto read = json::read_json<Event>(c.line);
    EXPECT_EQ(read ? "ok" : read.error().display(), c.expected) << c.line;
    if (read) {
      // Holds for both good lines: a platform id given as null reads the same as one left out.
      EXPECT_FALSE(read->platform_event_id);
    }
  }
  auto with_id = json::read_json<Event>(std::string_view(R"({"seq":1,"ts":"t","kind":"k","payload":1,"platform_event_id":"p"})"));
  ASSERT_TRUE(with_id);
  EXPECT_EQ(with_id->platform_event_id, "p");
}

TEST(SessionForms, AbsentValuesAreLeftOutOrNullAsEachRecordSays) {
  EXPECT_EQ(json::to_json_text(ProvisionProgress{"workspace", "ok", std::nullopt}),
            R"({"step":"workspace","state":"ok"})");
  EXPECT_EQ(json::to_json_text(ProvisionProgress{"workspace", "failed", "no disk"}),
            R"({"step":"workspace","state":"failed","message":"no disk"})");

  EventPost post{"session_event", std::nullopt, std::nullopt, Json::parse(R"({"local_kind":"x"})"), "varnex-desktop-1"};
  EXPECT_EQ(json::to_json_text(post),
            R"({"eventType":"session_event","payload":{"local_kind":"x"},"clientEventId":"varnex-desktop-1"})");
  // The two ids are left out or written independently of the payload, and appear in their declared
  // place before it, not at the end.
  post.resourceId = "r";
  post.taskId = "t";
  EXPECT_EQ(json::to_json_text(post), R"({"eventType":"session_event","resourceId":"r","taskId":"t",)"
                                      R"("payload":{"local_kind":"x"},"clientEventId":"varnex-desktop-1"})");

  EXPECT_EQ(json::to_json_text(SkippedFile{"big.bin", "too_large", std::nullopt}),
            R"({"path":"big.bin","reason":"too_large"})");
  EXPECT_EQ(json::to_json_text(ScanFile{"a.txt", 12}), R"({"path":"a.txt","size":12})");
}

TEST(SessionForms, StatePatchBodyHoldsOnlyPresentFieldsInByteOrder) {
  EXPECT_EQ(json::to_json_text(json::to_json_value(StatePatch{})), "{}");

  StatePatch notes_only;
  notes_only.notes = "n";
  // The patch becomes a parsed object so that the revision can be added afterwards. Insertion
  // order does not matter: baseRevision is added last and still comes first, since object keys are
  // sorted by byte.
  Json body = json::to_json_value(notes_only);
  body["baseRevision"] = 4;
  EXPECT_EQ(json::to_json_text(body), R"({"baseRevision":4,"notes":"n"})");

  // The values are positional: notes, deliverable, workspace, current task, completed tasks. The
  // empty workspace array is present and therefore written as [], unlike an absent field, which
  // leaves no key.
  StatePatch full{"n", Json::parse(R"({"z":1,"a":2})"), Json::parse("[]"), "t2", std::vector<std::string>{"t1"}};
  body = json::to_json_value(full);
  body["baseRevision"] = 5;
  EXPECT_EQ(json::to_json_text(body), R"({"baseRevision":5,"completedTaskIds":["t1"],"currentTaskId":"t2",)"
                                      R"("deliverable":{"a":2,"z":1},"notes":"n","workspace":[]})");
}

TEST(SessionForms, FileSnapshotPairsEveryFileWithItsDigest) {
  EXPECT_EQ(json::to_json_text(json::to_json_value(hash_package_files({}, "s1", "v2"))),
            R"({"files":{},"manifest":{},"scenarioId":"s1","scenarioVersion":"v2"})");
  // The empty README.md still gets a manifest entry with a digest. It is listed second here but
  // written first, as capital R sorts before small s.
  const auto snapshot = hash_package_files({{"src/b.py", "abc"}, {"README.md", ""}}, "s1", "v2");
  EXPECT_EQ(json::to_json_text(json::to_json_value(snapshot)),
            R"({"files":{"README.md":"","src/b.py":"abc"},)"
            R"("manifest":{"README.md":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
            R"("src/b.py":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},)"
            R"("scenarioId":"s1","scenarioVersion":"v2"})");
}

TEST(SessionForms, SyncSummaryWritesNullForAbsentValues) {
  SyncSummary quiet;
  quiet.phase = SyncPhase::saved_local;
  quiet.dirty_paths = {"a.txt"};
  quiet.server_revision = 3;
  EXPECT_EQ(json::to_json_text(quiet), R"({"phase":"saved_local","dirty_paths":["a.txt"],"last_error":null,)"
                                       R"("server_revision":3,"conflict_server_rev":null,"last_synced_at":null,)"
                                       R"("left_out":[]})");
  SyncSummary conflict{SyncPhase::conflict, {}, "rev moved", 3, 9, "2024-05-01T10:00:00Z",
                       {{".git/", LeftOutReason::tool_folder}, {"app", LeftOutReason::not_text}}};
  EXPECT_EQ(json::to_json_text(conflict), R"({"phase":"conflict","dirty_paths":[],"last_error":"rev moved",)"
                                          R"("server_revision":3,"conflict_server_rev":9,)"
                                          R"("last_synced_at":"2024-05-01T10:00:00Z",)"
                                          R"("left_out":[{"path":".git/","reason":"tool_folder"},)"
                                          R"({"path":"app","reason":"not_text"}]})");
  // A summary written before the list existed reads with nothing left out.
  auto older = json::read_json<SyncSummary>(R"({"phase":"synced","dirty_paths":[],"server_revision":1})");
  // The text also lacks last_error, conflict_server_rev and last_synced_at, so those may be
  // missing as well without failing the read.
  ASSERT_TRUE(older);
  EXPECT_TRUE(older->left_out.empty());
}

TEST(CommandResults, EveryResultShapeIsWrittenCompact) {
  const json::WriteResult write;
  EXPECT_EQ(write(std::vector<WorkspaceFileEntry>{{"a.txt", 2, 10}, {"b/c.md", 0, 0}}),
            R"([{"path":"a.txt","rev":2,"bytes":10},{"path":"b/c.md","rev":0,"bytes":0}])");
  EXPECT_EQ(write(WorkspaceFileContent{"a.txt", "hi\n", 0}), R"({"path":"a.txt","content":"hi\n","rev":0})");
  // At the top level there is no key to leave out, so an empty optional has to be written as null.
  EXPECT_EQ(write(std::optional<WorkspaceFileContent>()), "null");
  EXPECT_EQ(write(std::string("fingerprint")), R"("fingerprint")");
  // The type is spelled out because a bare 42 is an int, which has no JSON form, as the assertion
  // below states.
  EXPECT_EQ(write(std::uint64_t{42}), "42");
  EXPECT_EQ(write(true), "true");
  EXPECT_EQ(write(std::vector<StakeholderView>{{"s1", "Ana", "Lead", true}}),
            R"([{"id":"s1","name":"Ana","role":"Lead","simulated":true}])");
  static_assert(!json::Writable<int>, "only declared types have a JSON form");
}

}  // namespace
}  // namespace varnex
