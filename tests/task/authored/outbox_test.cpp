// The outbox file as read and written, the check of a platform's file list,
// and the fingerprints of file sets.
#include "authored_fixture.hpp"
#include "support/outside_folder.hpp"

namespace varnex::task::authored::testing {
namespace {

using Json = nlohmann::json;

// Checks how an outbox survives the trip to disk and back, and the pure functions that judge and
// hash file lists. Reading turns a file that does not decode into an empty outbox, so an update,
// which reads, changes and writes, has to set the damaged text aside first or the answers in it
// would be lost. File lists from the platform go through a strict check or a lenient filter.
// Fingerprints hash sorted lines of path and content hash, which lets two file sets be compared by
// one value.
class Outbox : public AuthoredWorld {};

// The other members keep their defaults, so a row expecting this also says that nothing else was
// taken from the text.
AuthoredOutbox answers_only() {
  AuthoredOutbox outbox;
  outbox.handoff = {{"risks", "none"}};
  return outbox;
}

TEST_F(Outbox, ReadsWhatDecodesAndTakesAnythingElseAsEmpty) {
  // Mirrors the "array form" row below, where members stand by position: answers, AI use, saved
  // time, accepted set, conflict. The null in that row's accepted set is the absent filesSha256
  // here.
  AuthoredOutbox full = answers_only();
  full.aiUse = "ai";
  full.handoffSavedAt = "t";
  full.accepted =
      AcceptedFiles{.revision = 3, .filesSha256 = std::nullopt, .localFingerprint = "fp", .acceptedAt = "t2"};
  full.conflict = FilesConflict{.serverRevision = 4, .detectedAt = "d"};
  // One bad member empties the whole outbox: an accepted set without its fingerprint also drops
  // the good "risks" answer beside it. A top-level array may stop early and the rest take
  // defaults, but the accepted array of three lacks acceptedAt and voids everything.
  const struct {
    const char* name;
    std::optional<std::string> text;  // none: no file
    AuthoredOutbox expected;
  // clang-format off
  } cases[] = {
      {"no file", std::nullopt, {}},
      {"accepted without localFingerprint",
       R"({"handoff":{"risks":"none"},"accepted":{"revision":1,"acceptedAt":"t"}})", {}},
      {"a numeric answer", R"({"handoff":{"risks":1}})", {}},
      {"cut off", R"({"handoff":{"risks":"none")", {}},
      {"trailing text", R"({"handoff":{"risks":"none"}} x)", {}},
      {"repeated member", R"({"aiUse":"a","aiUse":"b"})", {}},
      {"negative revision", R"({"accepted":{"revision":-1,"localFingerprint":"fp","acceptedAt":"t"}})", {}},
      {"conflict without detectedAt", R"({"conflict":{"serverRevision":4}})", {}},
      {"trailing blanks", "{\"handoff\":{\"risks\":\"none\"}} \t\r\n", answers_only()},
      {"unknown members skipped", R"({"extra":[1],"handoff":{"risks":"none"},"conflict":null})", answers_only()},
      {"array form", R"([{"risks":"none"},"ai","t",[3,null,"fp","t2"],[4,"d"]])", full},
      {"array form cut short", R"([{"risks":"none"}])", answers_only()},
      {"accepted array of three", R"([{"risks":"none"},"",null,[3,null,"fp"]])", {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without a file, so the row that writes none really tests a missing one.
    std::filesystem::remove(outbox_file());
    if (c.text) write_text(outbox_file(), *c.text);
    // Damage is not reported as an error here; the read succeeds with an empty outbox, and callers
    // cannot tell it from a missing file.
    auto read = read_authored_outbox(state, kTask);
    ASSERT_TRUE(read) << error_message(read.error());
    EXPECT_EQ(*read, c.expected);
  }
}

TEST_F(Outbox, WritesEveryMemberIndentedWithAnswersInKeyOrder) {
  AuthoredOutbox outbox;
  // Given out of order to show the sorting. The empty answer "a" must be written too, not dropped
  // as if unanswered.
  outbox.handoff = {{"testing", "ran it"}, {"risks", "none"}, {"a", ""}};
  outbox.aiUse = "none";
  outbox.handoffSavedAt = "2026-12-15T10:00:00+00:00";
  outbox.accepted = AcceptedFiles{.revision = 3,
                                  .filesSha256 = std::nullopt,
                                  .localFingerprint = "fp",
                                  .acceptedAt = "2026-12-15T10:01:00+00:00"};
  ASSERT_TRUE(write_authored_outbox(state, kTask, outbox));
  // The whole text is compared: two blanks of indent, no newline at the end, and absent values
  // written as null instead of left out.
  EXPECT_EQ(read_text(outbox_file()),
            "{\n"
            "  \"handoff\": {\n"
            "    \"a\": \"\",\n"
            "    \"risks\": \"none\",\n"
            "    \"testing\": \"ran it\"\n"
            "  },\n"
            "  \"aiUse\": \"none\",\n"
            "  \"handoffSavedAt\": \"2026-12-15T10:00:00+00:00\",\n"
            "  \"accepted\": {\n"
            "    \"revision\": 3,\n"
            "    \"filesSha256\": null,\n"
            "    \"localFingerprint\": \"fp\",\n"
            "    \"acceptedAt\": \"2026-12-15T10:01:00+00:00\"\n"
            "  },\n"
            "  \"conflict\": null\n"
            "}");
  // The shorter text must replace the longer one completely, with no tail of the earlier file left
  // behind it.
  ASSERT_TRUE(write_authored_outbox(state, kTask, AuthoredOutbox{}));
  EXPECT_EQ(read_text(outbox_file()),
            "{\n  \"handoff\": {},\n  \"aiUse\": \"\",\n  \"handoffSavedAt\": null,\n  \"accepted\": null,\n"
            "  \"conflict\": null\n}");
}

TEST_F(Outbox, ADamagedFileIsKeptAsideBeforeItIsReplaced) {
  // The closing braces are missing, so the text reads as an empty outbox although an answer can
  // still be recovered from it by hand.
  write_text(outbox_file(), R"({"handoff":{"risks":"the candidate's only copy")");
  // The callback gets the outbox as read, here an empty one, and what it leaves there is written
  // back.
  auto written = update_authored_outbox(state, kTask, [](AuthoredOutbox& o) { o.aiUse = "new"; });
  ASSERT_TRUE(written) << error_message(written.error());
  // The copy holds the damaged bytes unchanged, not a re-encoded form, which could not contain the
  // lost answer.
  EXPECT_EQ(read_text(state_file("outbox.json.damaged")), R"({"handoff":{"risks":"the candidate's only copy")");
  EXPECT_EQ(outbox().aiUse, "new");
  // A sound file is replaced in place, with nothing set aside.
  std::filesystem::remove(state_file("outbox.json.damaged"));
  ASSERT_TRUE(update_authored_outbox(state, kTask, [](AuthoredOutbox& o) { o.aiUse = "newer"; }));
  EXPECT_FALSE(std::filesystem::exists(state_file("outbox.json.damaged")));
  EXPECT_EQ(outbox().aiUse, "newer");
}

// Each damaged file is a copy of its own: a second one never replaces the
// first.
TEST_F(Outbox, ASecondDamagedFileKeepsTheFirstCopy) {
  write_text(outbox_file(), R"({"handoff":{"risks":"the first copy")");
  ASSERT_TRUE(update_authored_outbox(state, kTask, [](AuthoredOutbox& o) { o.aiUse = "new"; }));
  // Overwrites the sound file of the first update, so the next update meets damage while the plain
  // ".damaged" name is already taken.
  write_text(outbox_file(), R"({"handoff":{"risks":"the second copy")");
  ASSERT_TRUE(update_authored_outbox(state, kTask, [](AuthoredOutbox& o) { o.aiUse = "newer"; }));
  EXPECT_EQ(read_text(state_file("outbox.json.damaged")), R"({"handoff":{"risks":"the first copy")");
  // The taken name gets a number: the first copy stays at ".damaged" and the second goes to
  // ".damaged-1".
  EXPECT_EQ(read_text(state_file("outbox.json.damaged-1")), R"({"handoff":{"risks":"the second copy")");
  EXPECT_EQ(outbox().aiUse, "newer");
}

// Read and written below the state folder as the task record is: a state
// folder swapped for a link to an outside one holding an outbox (sound or
// damaged) is named, and nothing there is read, written or set aside.
TEST_F(Outbox, AStateFolderSwappedForALinkIsNeitherReadNorWritten) {
  const std::string linked = "io error: eng is a symbolic link, not a folder";
  // The sound text would show up as "outside" if it were read through the link; the damaged one
  // would make an update leave a copy beside it.
  for (const char* outside_text : {R"({"aiUse":"outside"})", "damaged"}) {
    SCOPED_TRACE(outside_text);
    const auto outside = temp / "outside";
    std::filesystem::remove_all(outside);
    // From the second round on, eng in here is a link. remove_all deletes the link itself and does
    // not go through it.
    std::filesystem::remove_all(temp / "data");
    write_text(outside / (std::string(kTask) + ".outbox.json"), outside_text);
    // A real folder has to stand here first, as the swap puts the link in its place.
    std::filesystem::create_directories(temp / "data" / "eng");
    testing_support::swap_for_link(temp / "data" / "eng", temp / "aside", outside);
    // Taken after the swap and before the three calls, so any difference later comes from them.
    const auto before = testing_support::snapshot_tree(outside);
    auto read = read_authored_outbox(state, kTask);
    // Both outcomes become text, so an unwanted success fails the comparison and shows what was
    // read.
    EXPECT_EQ(read ? "read " + read->aiUse : error_message(read.error()), linked);
    auto written = write_authored_outbox(state, kTask, answers_only());
    EXPECT_EQ(written ? "written" : error_message(written.error()), linked);
    auto updated = update_authored_outbox(state, kTask, [](AuthoredOutbox& o) { o.aiUse = "new"; });
    EXPECT_EQ(updated ? "updated" : error_message(updated.error()), linked);
    EXPECT_EQ(testing_support::snapshot_tree(outside), before);
    // Frees the name for the next round's swap.
    std::filesystem::remove_all(temp / "aside");
  }
}

TEST_F(Outbox, FailsWithoutAStateFolder) {
  // No folder is set, so there is no place to look. Both calls must report the missing session
  // instead of falling back to some other path.
  task::folders::EngDirs unset;
  task::standard::EngState eng(unset, sign_in.context());
  AuthoredState nowhere(eng);
  EXPECT_EQ(read_authored_outbox(nowhere, kTask).error(), AppError::no_session());
  EXPECT_EQ(write_authored_outbox(nowhere, kTask, {}).error(), AppError::no_session());
}

// Both arguments are Json and not strings, so rows can build malformed entries such as a numeric
// path. The nested pairs, each starting with a string, make nlohmann build an object and not an
// array.
Json file(Json path, Json content) { return {{"path", std::move(path)}, {"content", std::move(content)}}; }

TEST(StarterFiles, ChecksCountShapePathsNamesAndSizes) {
  // The names f0, f1 and so on are distinct and the contents empty, so the count is the one rule
  // these lists can break.
  const auto many = [](std::size_t n) {
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back(file("f" + std::to_string(i), ""));
    return list;
  };
  const std::string unexpected = "the starter has an unexpected number of files";
  // A path over 321 bytes that breaks no other rule is told apart, its
  // first 200 bytes echoed.
  const auto too_long = [](const std::string& path) {
    return path.substr(0, 200) + "… (" + std::to_string(path.size()) +
           " bytes in all) is too long: a path in the task is at most 321 bytes";
  };
  // "src/" is 4 bytes and the run of p 318, 322 together. Dropping the first byte gives the
  // longest path allowed.
  const std::string long_path = "src/" + std::string(318, 'p');  // 322 bytes
  // The rows also fix which rule speaks first. A path of 322 bytes with a colon or a ".." part is
  // called unsafe, not too long, and in the last row the absolute path is reported before the
  // malformed third entry. Names that differ only in letter case count as duplicates, as they
  // would collide on a file system that ignores case.
  const struct {
    const char* name;
    Json list;
    std::optional<std::string> error;  // none: accepted
  // clang-format off
  } cases[] = {
      {"no files", Json::array(), unexpected},
      {"501 files", many(501), unexpected},
      {"500 files", many(500), std::nullopt},
      {"not an array", Json::object(), unexpected},
      {"letter-case twins", Json::array({file("src/a.txt", ""), file("Src/A.txt", "")}),
       "the starter contains a duplicate file name"},
      {"exactly 1 MiB", Json::array({file("a", std::string(1'048'576, 'x'))}), std::nullopt},
      {"1 MiB and a byte", Json::array({file("a", std::string(1'048'577, 'x'))}),
       "a starter file is larger than expected"},
      {"parent step", Json::array({file("../x", "")}), "the starter contains an unsafe path"},
      {"a path of 321 bytes", Json::array({file(long_path.substr(1), "")}), std::nullopt},
      {"a path of 322 bytes", Json::array({file(long_path, "")}), too_long(long_path)},
      {"one part of 400 bytes", Json::array({file(std::string(400, 'p'), "")}), too_long(std::string(400, 'p'))},
      {"a path of 322 bytes with a colon", Json::array({file("a:" + long_path.substr(2), "")}),
       "the starter contains an unsafe path"},
      {"a path of 322 bytes ending in ..", Json::array({file(long_path.substr(3) + "/..", "")}),
       "the starter contains an unsafe path"},
      {"numeric path", Json::array({file(1, "")}), "a starter file is malformed"},
      {"not an object", Json::array({"a"}), "a starter file is malformed"},
      {"no content", Json::array({Json{{"path", "a"}}}), "a starter file is malformed"},
      {"first error wins", Json::array({file("/abs", ""), file("b", ""), Json{{"path", 1}}}),
       "the starter contains an unsafe path"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = validate_starter_files(c.list);
    if (c.error) {
      ASSERT_FALSE(checked);
      // The error kind matters as well as the text: bad content from the platform is an integrity
      // error.
      EXPECT_EQ(checked.error(), AppError::integrity(*c.error));
    } else {
      ASSERT_TRUE(checked) << error_message(checked.error());
      EXPECT_EQ(checked->size(), c.list.size());
    }
  }
  // Accepted files keep their given order and letter case: "b/Z.txt" stays ahead of "a", although
  // the duplicate check ignores case.
  auto kept = validate_starter_files(Json::array({file("b/Z.txt", "z"), file("a", "")}));
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (std::vector<AuthoredFile>{{"b/Z.txt", "z"}, {"a", ""}}));
}

TEST(WebsiteFiles, PassesOverElementsWithoutStringPathAndContent) {
  // Dropped are a numeric content, a missing content and a bare string. The last entry stays,
  // since empty text is still text.
  const Json list = Json::array({file("a", "1"), file("b", 2), Json{{"path", "c"}}, "d", file("e", "")});
  EXPECT_EQ(website_files(list), (std::vector<AuthoredFile>{{"a", "1"}, {"e", ""}}));
  // A value that is no array gives an empty list here, where validate_starter_files answers with
  // an error.
  EXPECT_TRUE(website_files(Json::object()).empty());
}

TEST(Fingerprint, StandsForTheFileSetWhateverItsOrder) {
  // The fixed value pins the hashing rule. If the rule changed, fingerprints already stored in
  // outbox files would stop matching and untouched folders would look edited.
  EXPECT_EQ(fingerprint({{"a.txt", "abc"}}), "aa60adddd1fc088bc67cbbd60a8ac9d43ef54663e545640d0c989dc2c4c30201");
  EXPECT_EQ(fingerprint({}), sha256_hex(""));
  EXPECT_EQ(fingerprint({{"a", "1"}, {"b", "2"}}), fingerprint({{"b", "2"}, {"a", "1"}}));
  EXPECT_NE(fingerprint({{"a", "1"}, {"b", "2"}}), fingerprint({{"a", "1"}, {"b", "3"}}));
  // An empty file still adds its own line, the name with the hash of empty text, so adding or
  // deleting one changes the fingerprint.
  EXPECT_NE(fingerprint({{"a", "1"}}), fingerprint({{"a", "1"}, {"b", ""}}));
  // "." sorts before ":", so the line of "a.b" is hashed first.
  const std::string a = "a:" + sha256_hex("1") + "\n";
  const std::string ab = "a.b:" + sha256_hex("2") + "\n";
  // Whole lines are sorted, not paths. By path "a" comes before "a.b", but by line "a.b:" comes
  // before "a:".
  EXPECT_EQ(fingerprint({{"a", "1"}, {"a.b", "2"}}), sha256_hex(ab + a));
}

TEST(Fingerprint, OfAStarterFollowsTheSameRuleButItsDigestDoesNot) {
  // This pair is chosen because path order and line order differ for it; with names like "a" and
  // "b" both hashes would be equal and the last check would fail.
  const fake::FileList set = {{"a", "1"}, {"a.b", "2"}};
  std::vector<records::StarterFile> starter;
  for (const auto& [path, content] : set) starter.push_back({path, sha256_hex(content), content.size()});
  // The starter entries carry hashes and no contents, yet give the same fingerprint, so a folder
  // can be compared with its starter without the starter's text.
  EXPECT_EQ(starter_fingerprint(starter), fingerprint(set));
  // The recorded starter digest joins the lines in path order, unsorted.
  EXPECT_EQ(join_key_value_lines(starter), "a:" + sha256_hex("1") + "\na.b:" + sha256_hex("2") + "\n");
  // The two values are not interchangeable: comparing a recorded starter digest with a folder's
  // fingerprint can fail for identical files.
  EXPECT_NE(sha256_hex(join_key_value_lines(starter)), starter_fingerprint(starter));
}

}  // namespace
}  // namespace varnex::task::authored::testing
