// The local copy of a reported project and the check of its cited lines,
// against real folders, links, FIFOs and git's own object hashing.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/process/process.hpp"
#include "projects/projects.hpp"
#include "projects_fixture.hpp"
#include "support/fifo.hpp"
#include "support/outside_folder.hpp"
#include "reports/report_id.hpp"
#include "reports/reports.hpp"
#include "util/sha256.hpp"

namespace varnex::reports {
namespace {

using testing_support::read_text;
using testing_support::write_text;

// Follows a reported project from choosing its local copy to comparing and opening the files it
// cites. report_pick_folder stores the chosen folder for the platform address, the account and the
// report id; the later calls look it up again, and a connected project with an upload to that id
// goes before it. Cited paths are then resolved inside the folder found. compare_cited_lines works
// on file content alone and is tested without folders, with git itself as the measure for the blob
// ids.
const std::string kId = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";
// The same id as kId in upper case. Calls given this form must store and answer the lower-case
// one.
const std::string kIdUpper = "0B5E1C1E-3A55-4D1A-9C2B-6F3F7F1E2A10";

class Reports : public testing_support::ProjectsFixture {
 protected:
  // Connects `dir` and records an upload of it into Passport project `id`.
  void connect_with_upload(const std::filesystem::path& dir, const std::string& id, bool in_history) {
    auto link = projects::projects_connect(state, dir.string(), "connected").value();
    ASSERT_TRUE(projects::modify_link_store(state, [&](projects::LinkStore& store) -> Result<void> {
      for (auto& l : store.links) {
        // The store may hold other links, so only the one just connected gets the upload.
        if (l.id != link.id) continue;
        projects::UploadRecord upload;
        upload.projectId = id;
        if (in_history) {
          // The last upload is made to point at another project, so that the id can be found only
          // through the history.
          l.lastUpload = projects::UploadRecord{};
          l.lastUpload->projectId = "other";
          l.history.push_back(upload);
        } else {
          l.lastUpload = upload;
        }
      }
      return {};
    }));
  }
  // The two helpers are for calls that must succeed, since they take the value at once. Refusals
  // are tested on the report calls themselves.
  std::optional<ReportFolderView> local(const std::string& id = kId) { return report_local_folder(state, id).value(); }
  std::optional<ReportFolderView> pick(std::optional<std::string> answer, const std::string& id = kId) {
    // The answer has to be queued before the call that opens the dialog. No value stands for a
    // cancelled dialog.
    app.script_pick(answer);
    return report_pick_folder(state, app, id).value();
  }
};

TEST(ReportId, TheIdentifierRule) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Two of the refused texts have the wrong length, 35 and 37 characters. The other four have the
  // right 36, with a space at one end, a dash one place late, or a "g" that is not a hexadecimal
  // digit.
  const Case cases[] = {
      {kId, true},           {kIdUpper, true},       {kId.substr(1), false},   {kId + "0", false},
      {" " + kId.substr(1), false}, {kId.substr(0, 35) + " ", false},
      {"0b5e1c1e3-a55-4d1a-9c2b-6f3f7f1e2a10", false}, {"0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a1g", false},
  };
  for (const auto& c : cases) {
    auto got = check_report_id(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*got, kId);
    }
    if (!c.ok) {
      EXPECT_EQ(got.error(), AppError::not_found("that report"));
    }
  }
}

TEST_F(Reports, PickCancelForgetAndLookup) {
  auto chosen = std::filesystem::canonical(project("chosen")).string();
  EXPECT_EQ(local(), std::nullopt);
  EXPECT_EQ(pick(chosen, kIdUpper), (ReportFolderView{chosen, FolderSource::chosen, true}));
  EXPECT_EQ(local(), (ReportFolderView{chosen, FolderSource::chosen, true}));
  const auto store = folders.app_data / "reports" / "report_folders.json";
  // The key holds the lower-case id although the pick was made with kIdUpper, so both spellings
  // reach one entry.
  EXPECT_EQ(read_text(store), "{\n  \"http://127.0.0.1:9||" + kId + "\": \"" + chosen + "\"\n}");

  EXPECT_EQ(pick(std::nullopt), std::nullopt);  // cancelled: nothing changes
  EXPECT_EQ(local(), (ReportFolderView{chosen, FolderSource::chosen, true}));

  std::filesystem::rename(chosen, chosen + "-moved");
  // A folder that has gone away is still answered, with its last field false, so the choice is not
  // lost and works again once the folder is back.
  EXPECT_EQ(local(), (ReportFolderView{chosen, FolderSource::chosen, false}));
  std::filesystem::rename(chosen + "-moved", chosen);

  // Another account sees nothing; signing back in brings it back.
  sign_in_as("u2");
  EXPECT_EQ(local(), std::nullopt);
  // Forgetting as u2 leaves the choice made while signed out alone, as the lookup after signing
  // out shows.
  EXPECT_EQ(report_forget_folder(state, kId).value(), std::nullopt);
  sign_in_as(std::nullopt);
  EXPECT_EQ(local(), (ReportFolderView{chosen, FolderSource::chosen, true}));

  // A trailing "/" of the address gives the same key.
  ::setenv("VARNEX_PLATFORM_URL", "http://127.0.0.1:9///", 1);
  EXPECT_EQ(local(), (ReportFolderView{chosen, FolderSource::chosen, true}));

  // The connected copy wins, whether it is the last upload or in the history.
  auto connected = std::filesystem::canonical(project("connected")).string();
  connect_with_upload(connected, kId, true);
  EXPECT_EQ(local(), (ReportFolderView{connected, FolderSource::connected, true}));
  // Forget drops the chosen folder only and answers with what is in force afterwards, which here
  // is the connected one.
  EXPECT_EQ(report_forget_folder(state, kId).value(), (ReportFolderView{connected, FolderSource::connected, true}));
  // The last entry is gone, but the file stays as an empty object.
  EXPECT_EQ(read_text(store), "{}");
  // A pick answers with the folder in force, not with the one just picked, so the connected copy
  // is returned here as well.
  EXPECT_EQ(pick(chosen), (ReportFolderView{connected, FolderSource::connected, true}));

  // Forgetting nothing writes nothing.
  std::filesystem::remove(store);
  // This id was never picked. The store was deleted just before, so a needless write would bring
  // the file back.
  EXPECT_EQ(report_forget_folder(state, "1b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10").value(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(store));

  EXPECT_EQ(report_local_folder(state, "nope").error(), AppError::not_found("that report"));
}

// The store is reached from the data folder without following a link: a
// reports folder swapped for a link to an outside one holding a store is
// neither read nor written through.
TEST_F(Reports, AReportsFolderSwappedForALinkIsNeitherReadNorWritten) {
  auto chosen = std::filesystem::canonical(project("chosen")).string();
  ASSERT_EQ(pick(chosen), (ReportFolderView{chosen, FolderSource::chosen, true}));
  const auto reports = folders.app_data / "reports";
  const auto outside = temp / "outside";
  std::filesystem::create_directories(outside);
  // The outside store gets a valid entry for this report. Code that followed the link would find
  // the chosen folder there, so an empty answer below means something.
  std::filesystem::copy_file(reports / "report_folders.json", outside / "report_folders.json");
  const auto before = testing_support::snapshot_tree(outside);
  testing_support::swap_for_link(reports, temp / "reports-aside", outside);

  EXPECT_EQ(local(), std::nullopt);
  // Looking up and forgetting treat the store behind the link as if there were none. The pick
  // below has to write, so it fails instead.
  EXPECT_EQ(report_forget_folder(state, kId).value(), std::nullopt);
  app.script_pick(std::optional<std::string>(chosen));
  auto picked = report_pick_folder(state, app, kId);
  ASSERT_FALSE(picked);
  // Error 20 is what the system gives when something that must be a folder is not one; the link is
  // refused as such and not followed.
  EXPECT_EQ(picked.error().text(), AppError::io("Not a directory (os error 20)").text());
  EXPECT_EQ(testing_support::snapshot_tree(outside), before);
}

TEST_F(Reports, PickRefusals) {
  std::filesystem::create_directory_symlink(project("real"), temp / "home" / "link");
  app.script_pick(std::optional<std::string>((temp / "home" / "link").string()));
  EXPECT_EQ(report_pick_folder(state, app, kId).error(),
            AppError::execution("The folder is a symbolic link or junction. Choose the real folder instead."));
  app.script_pick(std::optional<std::string>("smb://host/share"));
  EXPECT_EQ(report_pick_folder(state, app, kId).error(),
            AppError::execution("that folder cannot be used: smb://host/share is not a local folder"));
  app.script_pick(std::unexpected(std::string("gone")));
  EXPECT_EQ(report_pick_folder(state, app, kId).error(), AppError::execution("the folder dialog failed: gone"));
  // The id is checked before the dialog opens, which is why only three titles are recorded for
  // four calls.
  EXPECT_EQ(report_pick_folder(state, app, "x").error(), AppError::not_found("that report"));
  EXPECT_EQ(app.picker_titles(), std::vector<std::string>(3, "Choose your copy of this project"));
  // None of the refusals has created the store or even its folder.
  EXPECT_FALSE(std::filesystem::exists(folders.app_data / "reports"));
}

// All threads change one store file. If two of them read it, changed it and wrote it back at the
// same time, one entry would be lost, and the counts after the joins would show it.
TEST_F(Reports, ConcurrentPicksAndForgetsLoseNothing) {
  auto chosen = std::filesystem::canonical(project("chosen")).string();
  constexpr int kProjects = 24;
  std::vector<std::string> ids;
  for (int i = 0; i < kProjects; ++i) ids.push_back(fmt::format("0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e{:04x}", i));
  // Every queued answer is the same folder, so it does not matter which thread takes which.
  for (int i = 0; i < kProjects; ++i) app.script_pick(std::optional<std::string>(chosen));
  std::vector<std::thread> threads;
  for (int i = 0; i < kProjects; ++i) {
    // `i` is copied because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, i] { ASSERT_TRUE(report_pick_folder(state, app, ids[i])); });
  }
  for (auto& t : threads) t.join();
  for (const auto& id : ids) EXPECT_TRUE(local(id)) << id;
  threads.clear();
  for (int i = 0; i < kProjects; i += 2) threads.emplace_back([&, i] { ASSERT_TRUE(report_forget_folder(state, ids[i])); });
  for (auto& t : threads) t.join();
  // The even ids were forgotten, so exactly the odd ones must still have a folder.
  for (int i = 0; i < kProjects; ++i) EXPECT_EQ(local(ids[i]).has_value(), i % 2 == 1) << ids[i];
}

TEST_F(Reports, CitedPathsStayInsideTheCopy) {
  auto copy = std::filesystem::canonical(project("copy"));
  write_text(copy / "src" / "a.txt", "a");
  write_text(temp / "outside" / "s.txt", "s");
  std::filesystem::create_directory_symlink(temp / "outside", copy / "out");
  // The target lies outside the copy and does not exist yet, which matters for the two answers
  // about this path further down.
  std::filesystem::create_symlink(temp / "outside" / "later.txt", copy / "dangling");
  pick(copy.string());
  std::string four_hundred;
  while (four_hundred.size() < 398) four_hundred += "a/";
  // The loop stops at 398 characters and these two make 400, the longest path accepted; the table
  // also has one of 401, which is refused.
  four_hundred += "aa";
  struct Case {
    std::string path;
    bool escape;
  };
  // Some paths are refused by their text alone: a ".." even where it stays inside, a leading slash
  // or backslash, a colon, a zero byte, an empty path. "out/s.txt" is refused for where it leads.
  // The accepted ones need not exist.
  const Case cases[] = {
      {"..", true},           {"src/../a.txt", true}, {"/src/a.txt", true}, {"\\src\\a.txt", true},
      {"C:src", true},        {"src:a", true},        {"", true},           {std::string(401, 'a'), true},
      {std::string("a\0b", 3), true}, {"out/s.txt", true},
      {"src/a.txt", false},   {"src\\a.txt", false},  {"./src//a.txt", false}, {four_hundred, false},
      {"dangling", false},
  };
  for (const auto& c : cases) {
    auto got = resolve_report_file(state, kId, c.path);
    if (c.escape) {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error(), AppError::path_escape()) << c.path;
    } else {
      // Success can also carry an empty optional, so both layers are checked.
      EXPECT_TRUE(got && *got) << c.path;
    }
  }
  EXPECT_EQ(resolve_report_file(state, kId, "src\\a.txt").value()->path, copy / "src" / "a.txt");
  EXPECT_EQ(resolve_report_file(state, kId, "src/a.txt").value()->path, copy / "src" / "a.txt");
  // While its target is missing, the link counts as a file that does not exist. Once the target is
  // there, the path is seen to lead outside and is refused, so an earlier answer must not be
  // reused.
  EXPECT_FALSE(resolve_report_file(state, kId, "dangling").value()->exists);
  write_text(temp / "outside" / "later.txt", "now");  // the link's target exists now
  EXPECT_EQ(resolve_report_file(state, kId, "dangling").error(), AppError::path_escape());

  std::filesystem::rename(copy, copy.string() + "-gone");
  // The choice is still stored, so the answer names the missing folder and not the cited file.
  EXPECT_EQ(resolve_report_file(state, kId, "src/a.txt").error(),
            AppError::not_found("the project folder " + copy.string()));
}

// git's own object id of the content, as the oracle.
std::string git_hash_object(const std::filesystem::path& file) {
  os::ProcessSpec spec;
  spec.program = "/usr/bin/git";
  // Without --no-filters, git could convert line endings before hashing, and the ids for CR LF
  // content would then depend on its settings.
  spec.args = {"hash-object", "--no-filters", file.string()};
  auto outcome = os::run_process(spec, {});
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns a string. If git failed, the comparison in the caller fails as well.
  EXPECT_TRUE(outcome && outcome->exit && outcome->exit->code == 0);
  std::string out = outcome ? outcome->out.bytes : "";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(Reports, BlobIdsEqualGitsOwn) {
  // The contents cover what a text-minded hash would get wrong: nothing at all, CR LF, a zero byte
  // with invalid UTF-8, and a long file. Git hashes a header with the length before the content,
  // so even the empty file has an id of its own.
  const std::string contents[] = {"", "a", "line\r\nline\r\n", std::string("\0\xff\x80", 3), std::string(70000, 'z')};
  int n = 0;
  for (const auto& content : contents) {
    auto file = temp / ("blob" + std::to_string(n++));
    write_text(file, content);
    EXPECT_EQ(git_blob_sha1_hex(content), git_hash_object(file)) << content.size();
  }
}

TEST(CitedLines, StatesAndSentences) {
  const std::string file = "one\ntwo\r\nthree\n";  // four lines, the last empty
  // The cited lines are hashed without their CR, joined by a line feed, and with no line feed
  // after the last one.
  const std::string two_three = sha256_hex("two\nthree");
  const std::string blob = git_blob_sha1_hex(file);
  // The id of the same text with plain line feeds. It also counts as the same snapshot, so a copy
  // with CR LF line endings is not reported as changed.
  const std::string lf_blob = git_blob_sha1_hex("one\ntwo\nthree\n");
  const std::string older =
      "This finding refers to an older snapshot. Your local file differs at lines {}-{}, so the editor may open on "
      "different code. The report itself is unchanged.";
  auto older_at = [&](int a, int b) { return fmt::format(fmt::runtime(older), a, b); };
  struct Case {
    std::uint64_t start, end;
    std::string cited;
    // Without a value, or with an empty one, the whole file is not compared and the last field of
    // the result stays empty. "0000" is compared and gives false.
    std::optional<std::string> blob;
    CitedLinesCheck expected;
  };
  // The cited hash is compared without regard to case, while the result gives the local hash in
  // lower case.
  std::string upper = two_three;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A range needs a start of at least 1, an end not before it, and an end within the four lines.
  // So 0-4, 3-2 and 4-5 have no local hash and count as an older snapshot, while 4-4 is the empty
  // last line and hashes as empty text.
  const Case cases[] = {
      {2, 3, two_three, std::nullopt,
       {CitedLinesState::lines_match, "The cited lines match the snapshot this report was built on.", two_three, std::nullopt}},
      {2, 3, upper, "", {CitedLinesState::lines_match, "The cited lines match the snapshot this report was built on.", two_three, std::nullopt}},
      {2, 3, two_three, "0000",
       {CitedLinesState::lines_match,
        "The cited lines match the snapshot. Other parts of the file have changed since it was analyzed.", two_three, false}},
      {2, 3, "beef", std::nullopt, {CitedLinesState::older_snapshot, older_at(2, 3), two_three, std::nullopt}},
      {2, 3, two_three.substr(1), "0000", {CitedLinesState::older_snapshot, older_at(2, 3), two_three, false}},
      {0, 4, two_three, std::nullopt, {CitedLinesState::older_snapshot, older_at(0, 4), std::nullopt, std::nullopt}},
      {3, 2, two_three, std::nullopt, {CitedLinesState::older_snapshot, older_at(3, 2), std::nullopt, std::nullopt}},
      {4, 4, sha256_hex(""), std::nullopt,
       {CitedLinesState::lines_match, "The cited lines match the snapshot this report was built on.", sha256_hex(""), std::nullopt}},
      {4, 5, two_three, std::nullopt, {CitedLinesState::older_snapshot, older_at(4, 5), std::nullopt, std::nullopt}},
      // The whole file decides first, also when the lines do not match.
      {2, 3, "beef", blob,
       {CitedLinesState::same_snapshot, "Your local file is identical to the snapshot this report was built on.", two_three, true}},
      {0, 0, "", lf_blob,
       {CitedLinesState::same_snapshot, "Your local file is identical to the snapshot this report was built on.", std::nullopt, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_cited_lines(file, c.start, c.end, c.cited, c.blob), c.expected) << c.start << "-" << c.end;
  }
  // CR LF and LF files hash their lines alike; an empty file has one empty line.
  EXPECT_EQ(compare_cited_lines("a\r\nb\r\n", 1, 2, sha256_hex("a\nb"), std::nullopt).state, CitedLinesState::lines_match);
  EXPECT_EQ(compare_cited_lines("", 1, 1, sha256_hex(""), std::nullopt).localLinesSha256, sha256_hex(""));
  EXPECT_EQ(compare_cited_lines("", 1, 2, sha256_hex(""), std::nullopt).localLinesSha256, std::nullopt);
  // Invalid UTF-8 changes the lines hash only.
  EXPECT_EQ(compare_cited_lines("\xff", 1, 1, sha256_hex("\xEF\xBF\xBD"), git_blob_sha1_hex("\xff")).localLinesSha256,
            sha256_hex("\xEF\xBF\xBD"));
}

TEST_F(Reports, CheckLocalAgainstTheCopy) {
  // Having no folder yet is an ordinary state with its own sentence, not an error, and so is a
  // missing file in the next check.
  EXPECT_EQ(report_check_local(state, kId, "a.txt", 1, 1, "", std::nullopt).value(),
            (CitedLinesCheck{CitedLinesState::no_folder,
                             "Choose your copy of this project on this computer to compare and open cited files.",
                             std::nullopt, std::nullopt}));
  auto copy = std::filesystem::canonical(project("copy"));
  pick(copy.string());
  // The sentence repeats the path as it was passed, with its backslash, and not the form used for
  // the lookup.
  EXPECT_EQ(report_check_local(state, kId, "src\\gone.txt", 1, 1, "", std::nullopt).value(),
            (CitedLinesCheck{CitedLinesState::missing_file,
                             "src\\gone.txt is not in your copy of the project. It may have been moved or deleted since "
                             "the snapshot.",
                             std::nullopt, std::nullopt}));
  // The limit is inclusive: a file of exactly kMaxCitedFileBytes is compared, and one byte more is
  // refused.
  write_text(copy / "exact", std::string(kMaxCitedFileBytes, 'a'));
  write_text(copy / "over", std::string(kMaxCitedFileBytes + 1, 'a'));
  EXPECT_EQ(report_check_local(state, kId, "exact", 1, 1, sha256_hex(std::string(kMaxCitedFileBytes, 'a')), std::nullopt)
                ->state,
            CitedLinesState::lines_match);
  EXPECT_EQ(report_check_local(state, kId, "over", 1, 1, "", std::nullopt).error(),
            AppError::execution("that file is too large to compare"));
  std::filesystem::create_directories(copy / "dir");
  EXPECT_EQ(report_check_local(state, kId, "dir", 1, 1, "", std::nullopt).error().kind(), ErrorKind::Io);
  // A FIFO answers at once instead of hanging the main thread.
  ASSERT_EQ(::mkfifo((copy / "fifo").c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits until something opens it for writing, and nothing
  // does here. The deadline turns such a wait into a failed check.
  const auto fifo = testing_support::within_deadline(
      copy / "fifo", [&] { return report_check_local(state, kId, "fifo", 1, 1, "", std::nullopt); });
  EXPECT_TRUE(fifo.in_time) << "the check blocked on the FIFO";
  EXPECT_EQ(fifo.value.error(), AppError::io("not a regular file"));
  EXPECT_EQ(report_check_local(state, kId, "../x", 1, 1, "", std::nullopt).error(), AppError::path_escape());
}

// Adds the PATH with only {temp}/bin to the report helpers, so that the tests decide whether the
// editor commands can be found.
class Editors : public Reports {
 protected:
  Editors() { use_stub_path(); }
};

// The first four calls meet the refusals in their order: the editor name, the folder, the cited
// file, the command. Each one is put right before the next is tried.
TEST_F(Editors, OpenInEditorAndWebPages) {
  EXPECT_EQ(report_open_in_editor(state, kId, "code", "a.txt", 3).error(), AppError::execution("unknown editor"));
  EXPECT_EQ(report_open_in_editor(state, kId, "vscode", "a.txt", 3).error(),
            AppError::not_found("a folder for this project on this computer"));
  auto copy = std::filesystem::canonical(project("copy"));
  write_text(copy / "src" / "a.txt", "a");
  pick(copy.string());
  EXPECT_EQ(report_open_in_editor(state, kId, "vscode", "src/gone.txt", 3).error(),
            AppError::not_found("src/gone.txt in the project folder"));
  EXPECT_EQ(report_open_in_editor(state, kId, "vscode", "src/a.txt", 3).error(),
            AppError::not_found("the `code` command (install the editor's command-line launcher)"));
  stub_launcher("code");
  stub_launcher("cursor");
  ASSERT_TRUE(report_open_in_editor(state, kId, "vscode", "src\\a.txt", 0));
  EXPECT_EQ(argv_of("code"), "-g\n" + (copy / "src" / "a.txt").string() + ":1\n");
  ASSERT_TRUE(report_open_in_editor(state, kId, "cursor", "src/a.txt", 12));
  EXPECT_EQ(argv_of("cursor"), "-g\n" + (copy / "src" / "a.txt").string() + ":12\n");

  ::setenv("VARNEX_PLATFORM_URL", "http://h//", 1);
  RecordingAppHandle web;
  // This page takes no id, so "ignored" passes unchecked. The other two pages check the id and put
  // it into the address in lower case.
  ASSERT_TRUE(report_open_web(web, "profile_preview", "ignored"));
  ASSERT_TRUE(report_open_web(web, "attempt", kIdUpper));
  ASSERT_TRUE(report_open_web(web, "project", kIdUpper));
  EXPECT_EQ(web.opened(), (std::vector<std::string>{"http://h/app/candidate/work-record/preview", "http://h/assess/" + kId,
                                                     "http://h/app/candidate/projects/" + kId}));
  // A page that needs an id and gets none is answered as an unknown page, not as a missing report.
  EXPECT_EQ(report_open_web(web, "attempt", std::nullopt).error(), AppError::execution("unknown page"));
  EXPECT_EQ(report_open_web(web, "Project", kId).error(), AppError::execution("unknown page"));
  // The space is not trimmed here, whereas projects_open_web accepts an id with spaces around it.
  EXPECT_EQ(report_open_web(web, "project", " " + kId).error(), AppError::not_found("that report"));
}

}  // namespace
}  // namespace varnex::reports
