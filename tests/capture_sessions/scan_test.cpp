// The session list and the link state over real temporary trees written the
// way the companion tool writes them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "capture_fixture.hpp"
#include "capture_sessions/capture_sessions.hpp"
#include "capture_sessions/detail/folder_listing.hpp"
#include "support/unprivileged.hpp"

namespace varnex::capture_sessions {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::session_json;
using testing::ToolTree;
using testing::tree_snapshot;

// Expected whenever no manifest can be used, in exactly this order; the summary text test also
// joins them by index.
const std::vector<std::string> kLocalBlindSpots = {
    "Only events from installed hooks inside the recorded folder are visible.",
    "Missing capture means unknown, not manual authorship."};

// A failure is recorded and an empty list returned, so the caller's own checks still run without
// reading a missing value.
CaptureSessionList list_of(const ToolTree& tree) {
  auto listed = list_capture_sessions(tree.root());
  EXPECT_TRUE(listed) << error_message(listed.error());
  return listed ? std::move(*listed) : CaptureSessionList{};
}

// The one summary of a tree holding one session "s".
CaptureSessionSummary only_summary(const ToolTree& tree) {
  // With no session the result is a default summary, which keeps front() off an empty list.
  auto list = list_of(tree);
  EXPECT_EQ(list.sessions.size(), 1u);
  return list.sessions.empty() ? CaptureSessionSummary{} : list.sessions.front();
}

// Keeps the order of the list, so callers can check sorting and filtering in one comparison.
std::vector<std::string> ids_of(const CaptureSessionList& list) {
  std::vector<std::string> ids;
  for (const auto& s : list.sessions) ids.push_back(s.clientSessionId);
  return ids;
}

// Walks from no state folder to a partly made one. Each step is a normal answer with a count of
// zero, not an error, since the tool may not have been used yet.
TEST(CaptureScan, MissingFoldersAreNoFailure) {
  testing_support::TempDir temp;
  // No state folder at all.
  auto none = capture_link_state(temp / "missing");
  ASSERT_TRUE(none);
  // Parsed before comparing, so this checks names and values but not key order. A missing root
  // must be written as null, not left out.
  EXPECT_EQ(json::parse(varnex::json::to_json_text(*none)),
            json({{"cliStateRoot", nullptr}, {"captureFolderPresent", false}, {"sessionCount", 0},
                  {"note", std::string(kLinkNote)}}));
  auto empty = list_capture_sessions(temp / "missing");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->cliStateRoot, std::nullopt);
  EXPECT_TRUE(empty->sessions.empty());
  EXPECT_EQ(empty->disclosureNote, kDisclosureNote);

  // A state folder without capture; then capture/sessions as a file.
  std::filesystem::create_directories(temp / "cli");
  auto bare = capture_link_state(temp / "cli");
  ASSERT_TRUE(bare);
  // The root is reported as soon as the folder itself exists, even with no capture folder inside
  // it.
  EXPECT_EQ(bare->cliStateRoot, (temp / "cli").string());
  EXPECT_FALSE(bare->captureFolderPresent);
  EXPECT_EQ(bare->sessionCount, 0u);
  ToolTree::write(temp / "cli" / "capture" / "sessions", "not a folder");
  auto file = capture_link_state(temp / "cli");
  ASSERT_TRUE(file) << error_message(file.error());
  // A plain file in place of the sessions folder still counts as present, but there is nothing in
  // it to list.
  EXPECT_TRUE(file->captureFolderPresent);
  EXPECT_EQ(file->sessionCount, 0u);
}

// One valid session stands among entries that each break one rule. A refused entry is left out
// quietly and must not fail the list or hide its neighbours.
TEST(CaptureScan, OnlyValidSessionsInRealFoldersAreListed) {
  ToolTree tree;
  tree.session("good");
  // A link to a valid session folder, and a file, are not candidates.
  std::filesystem::create_directory_symlink(tree.session_folder("good"), tree.sessions() / "linked");
  ToolTree::write(tree.sessions() / "stray.json", session_json("stray.json").dump());
  // Half-written, another id (also one differing only in case), version 2,
  // no session.json, session.json a folder.
  ToolTree::write(tree.session_folder("half") / "session.json", session_json("half").dump().substr(0, 40));
  // The id in the record must equal the folder name byte for byte, so Case inside a folder named
  // case is refused as well.
  tree.session("other", session_json("someone-else"));
  tree.session("case", session_json("Case"));
  auto v2 = session_json("v2");
  // The record reader accepts version 2; it is the list that keeps to version 1.
  v2["version"] = 2;
  tree.session("v2", v2);
  std::filesystem::create_directories(tree.session_folder("empty"));
  std::filesystem::create_directories(tree.session_folder("dir") / "session.json");
  // A session.json that is a link to a valid record is read through it.
  ToolTree::write(tree.temp() / "elsewhere.json", session_json("via-link").dump());
  std::filesystem::create_directories(tree.session_folder("via-link"));
  // The id is checked against the session folder, not against the name of the file the link points
  // to. Links are followed for this file but not for the session folder itself.
  std::filesystem::create_symlink(tree.temp() / "elsewhere.json", tree.session_folder("via-link") / "session.json");

  auto list = list_of(tree);
  // Both records have the same start time, so the names decide, in descending order.
  EXPECT_EQ(ids_of(list), (std::vector<std::string>{"via-link", "good"}));
  auto state = capture_link_state(tree.root());
  ASSERT_TRUE(state);
  // The link state has to apply the same checks as the list; counting folders alone would give a
  // higher number.
  EXPECT_EQ(state->sessionCount, list.sessions.size());
  EXPECT_EQ(state->cliStateRoot, tree.root().string());
  EXPECT_TRUE(state->captureFolderPresent);
}

// c starts last and comes first, d starts first and comes last. The other three share a start time
// and are sorted by name descending in byte order, where lower case lies above upper case: b, a,
// Z.
TEST(CaptureScan, NewestFirstThenFolderNamesDescending) {
  ToolTree tree;
  tree.session("a", session_json("a", "2024-05-01T23:00:00Z"));
  tree.session("b", session_json("b", "2024-05-01T23:00:00Z"));
  tree.session("c", session_json("c", "2024-05-02T08:00:00Z"));
  tree.session("d", session_json("d", "2024-04-30T00:00:00Z"));
  tree.session("Z", session_json("Z", "2024-05-01T23:00:00Z"));
  EXPECT_EQ(ids_of(list_of(tree)), (std::vector<std::string>{"c", "b", "a", "Z", "d"}));
}

TEST(CaptureScan, OutboxAndDropsAreCountedByName) {
  ToolTree tree;
  const auto folder = tree.session("s");
  // Only the exact ending .json counts, so d.JSON and the .tmp names are out, and so is .json with
  // nothing before it. The kind of entry is not checked, which is why a folder counts.
  ToolTree::entries(folder / "outbox", {"a.json", "b.json", "c.tmp", "d.JSON", ".json", "e.json.tmp", "f.b.json", "g.json/"});
  // Here the reason is the text before the first dot and no ending is required: p.1 and p.2 give 2
  // for p, and the folder r and the file r.x give 2 for r. A name that starts with a dot has no
  // reason and is skipped.
  ToolTree::entries(folder / "drops", {"p.1.json", "p.2.json", "q.json", ".hidden", "r/", "r.x"});
  const auto summary = only_summary(tree);
  EXPECT_EQ(summary.eventsInOutbox, 4u);  // a, b, f.b and the folder g.json
  EXPECT_EQ(summary.droppedOnClient, (std::map<std::string, std::uint32_t>{{"p", 2}, {"q", 1}, {"r", 2}}));
  EXPECT_EQ(summary.uploadStatus, "4 event(s) waiting to send");
}

// The rows are tried in order: events in the outbox, a stop not yet confirmed, a last error, a
// last success, and otherwise nothing waiting. Many cases would satisfy a later row too, so
// changing the order makes them fail.
TEST(CaptureScan, SendStateTakesTheFirstRowThatHolds) {
  struct Case {
    const char* what;
    int outbox;
    std::string status;
    bool server_stopped;
    std::optional<std::string> sync;  // sync.json's bytes; none: no file
    bool pending;
    std::string text;
    std::uint32_t sent;
  };
  // Only the first two rows make the upload pending; a failed send does not. The status is
  // compared exactly, so Stopped with a capital is no stop and its record decides. The sent total
  // comes from the record whichever row wins, as the 9 in the first case shows, and is 0 when the
  // record cannot be read.
  const std::vector<Case> cases = {
      {"events in the outbox win over the stop", 3, "stopped", false, R"({"sent":9})", true,
       "3 event(s) waiting to send", 9},
      {"a stop not confirmed, whatever the record", 0, "stopped", false, R"({"lastError":"x","lastSuccessAt":"t"})",
       true, "Stopped locally; stop not confirmed on Varnex yet", 0},
      {"a confirmed stop: the record decides", 0, "stopped", true, R"({"lastSuccessAt":"t","sent":2})", false,
       "Up to date on Varnex", 2},
      {"no send record", 0, "recording", false, std::nullopt, false, "Nothing waiting to send", 0},
      {"an invalid send record", 0, "recording", false, "{not json", false, "Nothing waiting to send", 0},
      {"a send record of the wrong form", 0, "recording", false, R"({"sent":"2","lastSuccessAt":"t"})", false,
       "Nothing waiting to send", 0},
      {"a failed send", 0, "recording", false, R"({"lastError":"HTTP 502","lastSuccessAt":"t"})", false,
       "Last send failed: HTTP 502", 0},
      {"a failed send never followed by a success", 0, "Stopped", false, R"({"lastError":"offline"})", false,
       "Last send failed: offline", 0},
      {"an empty error and a success", 0, "recording", false, R"({"lastError":"","lastSuccessAt":"t","sent":7})",
       false, "Up to date on Varnex", 7},
      {"neither error nor success", 0, "recording", false, R"({"lastAttemptAt":"t"})", false,
       "Nothing waiting to send", 0},
  };
  for (const auto& c : cases) {
    // A new tree for each case, so no files are left over from the one before.
    ToolTree tree;
    auto record = session_json("s");
    record["status"] = c.status;
    record["serverStopped"] = c.server_stopped;
    const auto folder = tree.session("s", record);
    // With a count of 0 the outbox folder is not created at all, so most cases also show that a
    // missing outbox counts as empty.
    for (int i = 0; i < c.outbox; ++i) ToolTree::write(folder / "outbox" / (std::to_string(i) + ".json"), "{}");
    if (c.sync) ToolTree::write(folder / "sync.json", *c.sync);
    const auto summary = only_summary(tree);
    EXPECT_EQ(summary.pendingUpload, c.pending) << c.what;
    EXPECT_EQ(summary.uploadStatus, c.text) << c.what;
    EXPECT_EQ(summary.eventsSentTotal, c.sent) << c.what;
  }
}

TEST(CaptureScan, CoverageFromTheManifestOrTheLocalEstimate) {
  // The dash is spelled as its UTF-8 bytes, so the expected text does not depend on the encoding
  // of the source file.
  const std::string unknown = "Unknown adapter \xE2\x80\x94 coverage limits not declared";
  // Written in the sorted order the summary must have, since lists are compared item by item.
  const std::vector<std::string> claude = {"Edits outside Claude Code tool calls", "Hidden model chain-of-thought",
                                           "PreToolUse permission gating (not installed)"};
  struct Case {
    const char* what;
    std::vector<std::string> adapters;
    std::optional<std::string> manifest;
    // The braces below fill it by position: source, status, counts, unsupported count, missing
    // signals, blind spots.
    CaptureCoverage coverage;
  };
  // Text that does not parse counts as no manifest, but any JSON value that parses, even [],
  // replaces the local estimate. For each member the camelCase key wins merely by being present:
  // with 5 as coverageStatus the status is absent, though coverage_status holds a valid text.
  // Counts must be integers from 0 to 4294967295, so 3.0 and 4294967296 are dropped one by one
  // while their neighbours stay. In blindSpots the number 1 is skipped in the same way.
  const std::vector<Case> cases = {
      {"no manifest, no adapters", {}, std::nullopt,
       {"local_estimate", "partial_consent_or_drops", {}, std::nullopt, {}, kLocalBlindSpots}},
      {"a manifest that is not JSON", {"mystery"}, "{",
       {"local_estimate", "partial_consent_or_drops", {}, std::nullopt, {unknown}, kLocalBlindSpots}},
      {"claude-code twice: its texts once each, in byte order", {"claude-code", "claude-code"}, std::nullopt,
       {"local_estimate", "partial_consent_or_drops", {}, std::nullopt, claude, kLocalBlindSpots}},
      {"an empty array: a manifest with none of the members", {"claude-code"}, "[]",
       {"manifest_file", std::nullopt, {}, std::nullopt, claude, {}}},
      {"a camelCase member of the wrong type hides the snake_case one", {},
       R"({"coverageStatus":5,"coverage_status":"full","unsupportedEventsCount":"3","unsupported_events_count":3})",
       {"manifest_file", std::nullopt, {}, std::nullopt, {}, {}}},
      {"snake_case keys when the camelCase ones are absent", {},
       R"({"coverage_status":"full","counts_by_category":{"edit":2},"unsupported_events_count":0,"blind_spots":["x"]})",
       {"manifest_file", "full", {{"edit", 2}}, 0, {"x"}, {"x"}}},
      {"only non-negative integer counts are kept", {},
       R"({"countsByCategory":{"a":3,"b":-1,"c":2.5,"d":"4","e":3.0,"f":4294967295,"g":4294967296,"h":null}})",
       {"manifest_file", std::nullopt, {{"a", 3}, {"f", 4294967295u}}, std::nullopt, {}, {}}},
      {"an unsupported count too large for the reply is left out", {}, R"({"unsupportedEventsCount":4294967296})",
       {"manifest_file", std::nullopt, {}, std::nullopt, {}, {}}},
      {"the manifest's blind spots stand in for missing adapter signals", {}, R"({"blindSpots":["a",1,"b"]})",
       {"manifest_file", std::nullopt, {}, std::nullopt, {"a", "b"}, {"a", "b"}}},
      {"adapter signals win over the manifest's blind spots", {"cursor-beta"},
       R"({"coverageStatus":"partial","blindSpots":["a"]})",
       {"manifest_file", "partial", {}, std::nullopt, {unknown}, {"a"}}},
  };
  for (const auto& c : cases) {
    ToolTree tree;
    auto record = session_json("s");
    for (const auto& adapter : c.adapters) {
      // Adapter names are matched whole: cursor-beta gets the text for an unknown adapter, not the
      // one for cursor.
      record["adapters"].push_back({{"adapter", adapter}, {"adapterVersion", "1"}, {"toolVersion", nullptr}});
    }
    const auto folder = tree.session("s", record);
    if (c.manifest) ToolTree::write(folder / "coverage-manifest.json", *c.manifest);
    // Compares the whole coverage, so a member that should stay empty is checked in each case as
    // well.
    EXPECT_EQ(only_summary(tree).coverage, c.coverage) << c.what;
  }
}

TEST(CaptureScan, SummaryKeysInDeclaredOrder) {
  ToolTree tree;
  auto record = session_json("s");
  record["serverSessionId"] = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";
  record["root"] = "/home/ana/caf\xC3\xA9";
  record["adapters"] = json::array({{{"adapter", "cursor"}, {"adapterVersion", "0.4"}}});
  tree.session("s", record);
  const std::string text = varnex::json::to_json_text(list_of(tree));
  // Compared as text, because parsing would hide the key order. Absent values must be written as
  // null and empty maps as {}, not left out. The accented letter sits in an ordinary literal
  // between the raw ones, since raw strings do not process escapes.
  EXPECT_EQ(text,
            R"({"cliStateRoot":")" + tree.root().string() +
                R"(","sessions":[{"clientSessionId":"s","serverSessionId":"0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10",)"
                R"("status":"recording","label":"Checkout fix","rootDisplay":"/home/ana/caf)" "\xC3\xA9" R"(",)"
                R"("startedAt":"2024-05-01T10:00:00Z","stoppedAt":null,)"
                R"("adapters":[{"adapter":"cursor","adapterVersion":"0.4","toolVersion":null}],)"
                R"("consent":{"projectFiles":true,"aiContent":false},"eventsInOutbox":0,"eventsSentTotal":0,)"
                R"("droppedOnClient":{},"pendingUpload":false,"uploadStatus":"Nothing waiting to send",)"
                R"("serverStopped":false,"coverage":{"source":"local_estimate",)"
                R"("coverageStatus":"partial_consent_or_drops","countsByCategory":{},"unsupportedEventsCount":null,)"
                R"("missingEventSignals":["Cloud background agents not in this folder","Cursor Tab inline completions",)"
                R"("Manual keystrokes outside agent hooks"],"blindSpots":[")" +
                kLocalBlindSpots[0] + R"(",")" + kLocalBlindSpots[1] + R"("]}}],"disclosureNote":")" +
                std::string(kDisclosureNote) + R"("})");
}

// The tool's files are read on the main thread: a FIFO or an oversized file
// must neither hang nor be read whole.
TEST(CaptureScan, SpecialAndHugeFilesAreUnreadable) {
  ToolTree tree;
  std::filesystem::create_directories(tree.session_folder("fifo"));
  // Opening a FIFO for reading normally waits until something opens it for writing, and nothing
  // does here.
  ASSERT_EQ(::mkfifo((tree.session_folder("fifo") / "session.json").c_str(), 0600), 0);
  const auto folder = tree.session("s");
  // This session's own record is valid, so it must stay in the list and be treated as having
  // neither a send record nor a manifest.
  ASSERT_EQ(::mkfifo((folder / "sync.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder / "coverage-manifest.json").c_str(), 0600), 0);
  auto huge = session_json("huge");
  // The label alone is as long as the limit, so the whole file is over it.
  huge["label"] = std::string(kToolFileMaxBytes, 'x');
  tree.session("huge", huge);
  auto fits = session_json("fits");
  fits["label"] = "";
  const std::string fits_text = fits.dump();
  // Measures the record with an empty label, then fills up the rest. An x needs no escape and adds
  // one byte each, so the file is exactly at the limit, which must still be accepted.
  fits["label"] = std::string(kToolFileMaxBytes - fits_text.size(), 'x');
  tree.session("fits", fits);
  ASSERT_EQ(std::filesystem::file_size(tree.session_folder("fits") / "session.json"), kToolFileMaxBytes);

  // Runs on another thread so that this one can give up after a time limit.
  auto listed = std::async(std::launch::async, [&tree] { return list_capture_sessions(tree.root()); });
  // The destructor of a future from std::async waits for its task, so failing straight away would
  // hang here too; the scan has to be freed first.
  if (listed.wait_for(20s) != std::future_status::ready) {
    // Release each FIFO the scan blocks on in turn, so the test ends.
    while (listed.wait_for(100ms) != std::future_status::ready) {
      for (const char* fifo : {"fifo/session.json", "s/sync.json", "s/coverage-manifest.json"}) {
        // A non-blocking open for writing succeeds only while a reader has the FIFO open or waits
        // on it. Closing it again gives that reader an end of file. The outer loop repeats this
        // because the scan may then block on the next one.
        const int writer = ::open((tree.sessions() / fifo).c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
      }
    }
    FAIL() << "the scan waited on a FIFO";
  }
  auto list = listed.get();
  ASSERT_TRUE(list);
  // The records in fifo and huge are left out; the two that remain share a start time, so s comes
  // before fits.
  EXPECT_EQ(ids_of(*list), (std::vector<std::string>{"s", "fits"}));
  // The unreadable send record and manifest lead to the same answers as missing files.
  EXPECT_EQ(list->sessions.at(0).uploadStatus, "Nothing waiting to send");
  EXPECT_EQ(list->sessions.at(0).coverage.source, "local_estimate");
}

// The client never writes, moves or deletes anything in the tool's folders.
TEST(CaptureScan, TheToolsTreeIsUnchanged) {
  ToolTree tree;
  const auto folder = tree.session("s");
  ToolTree::entries(folder / "outbox", {"a.json"});
  ToolTree::entries(folder / "drops", {"p.1.json"});
  ToolTree::write(folder / "sync.json", R"({"sent":1})");
  ToolTree::write(folder / "coverage-manifest.json", R"({"blindSpots":["x"]})");
  // The refused session and the link are there so that the paths which skip an entry are covered
  // too.
  tree.session("bad", session_json("other"));
  std::filesystem::create_directory_symlink(folder, tree.sessions() / "link");
  // Taken after the whole tree is set up. The snapshot holds modification and change times but no
  // access times, so plain reading leaves it equal while a rewrite with the same bytes does not.
  const auto before = tree_snapshot(tree.temp());
  ASSERT_TRUE(list_capture_sessions(tree.root()));
  ASSERT_TRUE(capture_link_state(tree.root()));
  EXPECT_EQ(tree_snapshot(tree.temp()), before);
}

// A session folder listed as a real folder and swapped for a link to an
// outside session before it is opened is left out, its files unread; the
// outbox and drops of the sessions that stay are counted in their own folder.
TEST(CaptureScan, ASessionFolderSwappedForALinkIsNeverFollowed) {
  ToolTree tree;
  tree.session("a", session_json("a", "2024-05-01T09:00:00Z"));
  ToolTree::entries(tree.session_folder("a") / "outbox", {"1.json"});
  const auto b = tree.session("b", session_json("b", "2024-05-01T08:00:00Z"));
  ToolTree::entries(b / "outbox", {"1.json", "2.json"});
  const auto outside = tree.temp() / "outside" / "a";
  // The outside record carries the id a and version 1, so the usual checks would accept it. Only
  // refusing the link keeps it out; if followed, it would lead the list with three events.
  ToolTree::write(outside / "session.json", session_json("a", "2024-05-02T00:00:00Z").dump());
  ToolTree::entries(outside / "outbox", {"x.json", "y.json", "z.json"});

  std::vector<std::string> opened;
  // The callback runs for each folder between the listing and the opening, which makes the swap
  // happen at the same point on every run.
  auto list = detail::list_capture_sessions_in(tree.root(), [&](const std::string& name) {
    opened.push_back(name);
    // Only the turn of a triggers the swap; the other call is just recorded.
    if (name != "a") return;
    std::filesystem::remove_all(tree.session_folder("a"));
    std::filesystem::create_directory_symlink(outside, tree.session_folder("a"));
  });
  ASSERT_TRUE(list) << error_message(list.error());
  // Folders are visited in descending name order, so b is already done when a is swapped.
  EXPECT_EQ(opened, (std::vector<std::string>{"b", "a"}));
  ASSERT_EQ(ids_of(*list), (std::vector<std::string>{"b"}));
  // Two is b's own count. The old folder a held one event and the outside one three, so a count
  // taken from the wrong place would differ.
  EXPECT_EQ(list->sessions[0].eventsInOutbox, 2u);
}

// The commands' answer as an ordinary user, who may not list every folder.
std::string scan_as_unprivileged(const std::filesystem::path& root, bool link_state) {
  // Needed because root may list a folder whatever its permission bits say. Success is turned into
  // the text "no error", so an unexpected success shows up in the caller's comparison.
  return testing_support::run_unprivileged([&] {
    std::string text = "no error";
    if (link_state) {
      if (auto state = capture_link_state(root); !state) text = error_message(state.error());
    } else if (auto list = list_capture_sessions(root); !list) {
      text = error_message(list.error());
    }
    return text;
  });
}

// Unlike a missing folder, one that exists but cannot be listed is an error. An empty list would
// wrongly tell the user that nothing was captured.
TEST(CaptureScan, AnUnlistableSessionsFolderFailsBothCommands) {
  ToolTree tree;
  tree.session("s");
  namespace fsp = std::filesystem;
  const auto open = fsp::perms::owner_all | fsp::perms::group_read | fsp::perms::group_exec |
                    fsp::perms::others_read | fsp::perms::others_exec;
  // The folders above must be open to the other user. Otherwise the refusal would come from one of
  // them and not from the sessions folder under test.
  for (const auto& folder : {tree.temp(), tree.root(), tree.root() / "capture"}) fsp::permissions(folder, open);
  fsp::permissions(tree.sessions(), fsp::perms::none);
  // Both commands must give the same text, with the system's reason and its number at the end.
  const std::string expected = "execution error: could not read CLI capture folder: Permission denied (os error 13)";
  EXPECT_EQ(scan_as_unprivileged(tree.root(), false), expected);
  EXPECT_EQ(scan_as_unprivileged(tree.root(), true), expected);
  // Gives the owner access again, so that the temporary tree can be listed and removed.
  fsp::permissions(tree.sessions(), fsp::perms::owner_all);
}

}  // namespace
}  // namespace varnex::capture_sessions
