// The project folder written from the authored view: which files, where,
// what is recorded, and what every refusal leaves on disk.
#include <atomic>
#include <memory>
#include <thread>

#include "authored_fixture.hpp"
#include "fake_platform/held_reply.hpp"
#include "support/fifo.hpp"
#include "support/lock_wait.hpp"
#include "support/outside_folder.hpp"
#include "support/umask.hpp"

namespace varnex::task::authored::testing {
namespace {

using fake::Reply;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Every path below a folder with its content ("/" after a folder's name).
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as present; a missing root
  // gives an empty map.
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  // A root that is no folder gives a single entry under the empty name, which cannot equal the
  // tree of a folder.
  if (!fs::is_directory(fs::symlink_status(root))) return {{"", read_text(root)}};
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto relative = fs::relative(entry.path(), root).string();
    // Folders get entries of their own, so a stray empty folder shows up in a comparison too. A
    // link to a folder is listed as one but not entered, as the iterator does not follow links by
    // default.
    out[entry.is_directory() ? relative + "/" : relative] = entry.is_directory() ? "" : read_text(entry.path());
  }
  return out;
}

// Lets one test run many preparations in turn: reset() brings the disk, the folder hook and the
// request log back to a fresh start, and view_loads() then counts the requests of the current case
// alone. The constructor signs in, as a preparation has to ask the platform for the view.
class Prepare : public AuthoredWorld {
 public:
  Prepare() { sign_in.sign_in_as(); }

  void reset() {
    fs::remove_all(temp / "docs");
    fs::remove_all(temp / "data" / "eng");
    fs::remove_all(temp / "outside");
    // A hook left over from the previous case would otherwise fire in this one. The before_step
    // hook is not cleared here; the test that sets it does so itself.
    state.before_folder_step = {};
    server.clear_requests();
  }
  std::size_t view_loads() const { return server.requests_to("GET", authored_path()).size(); }
  // Reads the record back from disk, so checks see what was stored and not what the command
  // returned. If there is none, the failure is noted and an empty record stands in, which avoids
  // reading an absent value.
  records::EngLocalState record() const {
    auto read = task::standard::read_eng_local_state(eng_state, kTask);
    EXPECT_TRUE(read && *read);
    return read && *read ? **read : records::EngLocalState{};
  }
};

// One row of the big table: the view the platform serves, the disk as found, and the expected
// outcome with its checks.
struct Case {
  const char* name;
  fake::AuthoredViewParts parts;
  // Changes the finished view, for shapes the parts cannot express, such as a missing or mistyped
  // member.
  std::function<void(Json& view)> edit_view;
  // Runs after reset() and before the command, so it can plant files or set the folder hook.
  std::function<void(Prepare&)> before;
  // None means that the preparation must succeed.
  std::optional<AppError> error;
  std::function<void(Prepare&)> after;
};

TEST_F(Prepare, WritesTheFolderOrLeavesEverythingAsItWas) {
  // Under 022 a folder made with the usual mode 0777 would end up as 0755, so finding 0700 shows
  // that the mode was asked for.
  const testing_support::Umask usual(022);
  // Listed out of path order, so the sorted order in the record can be seen to come from the
  // preparation.
  const fake::FileList starter = {{"b.txt", "b\n"}, {"a/c.txt", "c\n"}};
  // Differs from the starter by one edited file and one new empty file, so the tree shows which of
  // the two lists was written.
  const fake::FileList copy = {{"b.txt", "edited\n"}, {"a/c.txt", "c\n"}, {"new.txt", ""}};
  fake::AuthoredViewParts from_starter;
  from_starter.starter = starter;
  fake::AuthoredViewParts from_copy = from_starter;
  from_copy.workspace_files = copy;
  from_copy.revision = 5;
  const auto with = [&](auto change) {
    auto parts = from_starter;
    change(parts);
    return parts;
  };
  // Consent is missing only when the member is absent or null. The rows with empty text and with
  // false go through, so the value itself is not judged.
  const auto consent_error = AppError::execution("accept the task terms before preparing the project");
  const auto exists_error = AppError::io("a project folder for this task already exists; it was left untouched");
  const auto folder_is = [](const fake::FileList& files) {
    // The files are captured by value, because the returned check runs later, when the caller's
    // list may be gone.
    return [files](Prepare& w) {
      std::map<std::string, std::string> expected;
      for (const auto& [path, content] : files) {
        expected[path] = content;
        // Adds an entry for each parent folder on the way: "a/c.txt" has its slash at 1 and yields
        // "a/".
        for (auto at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
          expected[path.substr(0, at) + "/"] = "";
        }
      }
      // Comparing whole trees also rejects extra files, such as a stale one from an earlier
      // working folder.
      EXPECT_EQ(tree(w.project_dir()), expected);
      EXPECT_FALSE(fs::exists(fs::symlink_status(w.task_dir() / ".project.partial")));
      // Every folder it made is the user's own, whatever the umask.
      EXPECT_EQ(testing_support::mode_of(w.project_dir()), 0700u);
      for (const auto& [path, content] : expected) {
        if (path.ends_with('/')) {
          EXPECT_EQ(testing_support::mode_of(w.project_dir() / path), 0700u) << path;
        }
      }
    };
  };
  // A refusal must leave no record and no outbox, or later commands would take the task as
  // prepared.
  const auto nothing_written = [](Prepare& w) {
    EXPECT_FALSE(fs::exists(w.state_file("json")));
    EXPECT_FALSE(fs::exists(w.outbox_file()));
  };
  const auto keeps_hidden_file = [&](Prepare& w) {
    EXPECT_EQ(tree(w.project_dir()), (std::map<std::string, std::string>{{".keep", "mine"}}));
    nothing_written(w);
  };

  // clang-format off
  const Case cases[] = {
      {"from the starter", from_starter, {}, {}, std::nullopt, [&](Prepare& w) {
         folder_is(starter)(w);
         EXPECT_EQ(testing_support::mode_of(w.task_dir()), 0700u);  // made by the preparation too
         const auto local = w.record();
         EXPECT_EQ(local.attemptId, kTask);
         EXPECT_EQ(local.projectDir, w.project_dir().string());
         EXPECT_EQ(local.starterRoot, "project");
         ASSERT_EQ(local.starterFiles.size(), 2u);
         // The record lists files in path order, so "a/c.txt" comes first although the starter
         // gave it second.
         EXPECT_EQ(local.starterFiles[0], (records::StarterFile{"a/c.txt", sha256_hex("c\n"), 2}));
         EXPECT_EQ(local.starterFiles[1], (records::StarterFile{"b.txt", sha256_hex("b\n"), 2}));
         // The digest covers the joined lines of path and content hash in path order, the same
         // lines join_key_value_lines builds.
         EXPECT_EQ(local.starterSha256,
                   sha256_hex("a/c.txt:" + sha256_hex("c\n") + "\nb.txt:" + sha256_hex("b\n") + "\n"));
         EXPECT_FALSE(fs::exists(w.outbox_file()));
         // A folder made from the starter has no accepted set to match, so its files still wait to
         // be sent.
         EXPECT_EQ(eng_authored_files_status(w.state, kTask)->state, AuthoredFilesStatus::pending);
       }},
      {"from the working copy", from_copy, {}, {}, std::nullopt, [&](Prepare& w) {
         folder_is(copy)(w);
         // Holds the hash of the original "b\n", although the file on disk says "edited\n". The
         // starter entries have to stay the baseline and not follow the working copy.
         EXPECT_EQ(w.record().starterFiles[1].sha256, sha256_hex("b\n"));  // still the starter's
         // Writing a saved working copy also fills the accepted set, with the view's revision and
         // a fingerprint of the files written. That is why the status below is "accepted" at once.
         const auto accepted = w.outbox().accepted;
         ASSERT_TRUE(accepted);
         EXPECT_EQ(accepted->revision, 5u);
         EXPECT_FALSE(accepted->filesSha256);
         EXPECT_EQ(accepted->localFingerprint, fingerprint(copy));
         EXPECT_EQ(eng_authored_files_status(w.state, kTask)->state, AuthoredFilesStatus::accepted);
       }},
      {"an empty working copy is no working copy", with([](auto& p) { p.workspace_files = fake::FileList{}; }), {},
       {}, std::nullopt, folder_is(starter)},
      {"a working copy that is no array", from_starter, [](Json& v) { v["workspace"]["files"] = "x"; }, {},
       std::nullopt, folder_is(starter)},
      {"no consent", with([](auto& p) { p.consented_at.reset(); }), {}, {}, consent_error, nothing_written},
      {"null consent", with([](auto& p) { p.consented_at = Json(nullptr); }), {}, {}, consent_error, nothing_written},
      {"empty text is consent", with([](auto& p) { p.consented_at = Json(""); }), {}, {}, std::nullopt,
       folder_is(starter)},
      {"false is consent", with([](auto& p) { p.consented_at = Json(false); }), {}, {}, std::nullopt,
       folder_is(starter)},
      {"no starter", from_starter, [](Json& v) { v["task"].erase("starterFiles"); }, {},
       AppError::platform("load work sample: the starter files are missing"), nothing_written},
      {"starter not an array", from_starter, [](Json& v) { v["task"]["starterFiles"] = Json::object(); }, {},
       AppError::platform("load work sample: the starter files are missing"), nothing_written},
      {"empty starter", with([](auto& p) { p.starter = {}; }), {}, {},
       AppError::integrity("the starter has an unexpected number of files"), nothing_written},
      {"unsafe working copy", with([](auto& p) {
         // The working copy passes the same check as the starter, and its error speaks of the
         // starter too.
         p.workspace_files = fake::FileList{{"../x", ""}};
       }), {}, {}, AppError::integrity("the starter contains an unsafe path"), nothing_written},
      {"working copy without revision", with([&](auto& p) {
         p.workspace_files = copy;
         p.revision.reset();
       }), {}, {}, std::nullopt, [&](Prepare& w) {
         folder_is(copy)(w);
         // Without a revision there is nothing to record the accepted set under. The files are
         // still written, but the outbox is not made.
         EXPECT_FALSE(fs::exists(w.outbox_file()));
       }},
      {"negative revision", with([&](auto& p) {
         p.workspace_files = copy;
         // A number that is no whole, non-negative revision is treated like a missing one: the
         // preparation goes on without an accepted set.
         p.revision = Json(-1);
       }), {}, {}, std::nullopt, [](Prepare& w) { EXPECT_FALSE(fs::exists(w.outbox_file())); }},
      {"fractional revision", with([&](auto& p) {
         p.workspace_files = copy;
         p.revision = Json(5.5);
       }), {}, {}, std::nullopt, [](Prepare& w) { EXPECT_FALSE(fs::exists(w.outbox_file())); }},
      {"an empty folder is taken", from_starter, {}, [](Prepare& w) { fs::create_directories(w.project_dir()); },
       std::nullopt, folder_is(starter)},
      {"a folder with one hidden file", from_starter, {},
       [](Prepare& w) { write_text(w.project_dir() / ".keep", "mine"); }, exists_error, keeps_hidden_file},
      {"a file in the folder's place", from_starter, {}, [](Prepare& w) { write_text(w.project_dir(), "mine"); },
       exists_error, [&](Prepare& w) {
         EXPECT_EQ(read_text(w.project_dir()), "mine");
         nothing_written(w);
       }},
      {"a link to an empty folder in the folder's place", from_starter, {}, [](Prepare& w) {
         fs::create_directories(w.temp / "outside");
         // The task folder has to exist before the link can be made in it.
         fs::create_directories(w.task_dir());
         fs::create_directory_symlink(w.temp / "outside", w.project_dir());
       }, exists_error, [&](Prepare& w) {
         // The target is empty, but a link is not taken for an empty folder; otherwise it would be
         // replaced, or written through.
         EXPECT_TRUE(fs::is_symlink(w.project_dir()));
         EXPECT_TRUE(fs::is_empty(w.temp / "outside"));
         nothing_written(w);
       }},
      {"a FIFO in the folder's place", from_starter, {},
       [](Prepare& w) { testing_support::plant_fifo(w.project_dir()); }, exists_error, [&](Prepare& w) {
         // Opening a FIFO for reading normally blocks until a writer comes, so reaching this line
         // also shows that the command did not hang on it.
         EXPECT_TRUE(fs::is_fifo(w.project_dir()));
         nothing_written(w);
       }},
      {"a link in a working folder whose write failed", with([](auto& p) {
         // "a" is written as a file, then "a/b" needs it as a folder, so the write fails partway
         // and the clean-up runs.
         p.starter = {{"a", "1"}, {"a/b", "2"}};
       }), {}, [](Prepare& w) {
         write_text(w.temp / "outside" / "keep.txt", "other");
         w.state.before_folder_step = [&w](FolderStep at) -> Result<void> {
           // Plants the link once the working folder exists and before files are written, so the
           // clean-up finds it inside.
           if (at == FolderStep::write_files) {
             fs::create_directory_symlink(w.temp / "outside", w.task_dir() / ".project.partial" / "elsewhere");
           }
           return {};
         };
       }, AppError::io("Not a directory (os error 20)"), [&](Prepare& w) {
         // The clean-up removes the link along with the working folder but must not delete through
         // it, so keep.txt outside survives.
         EXPECT_FALSE(fs::exists(fs::symlink_status(w.task_dir() / ".project.partial")));
         EXPECT_EQ(tree(w.temp / "outside"), (std::map<std::string, std::string>{{"keep.txt", "other"}}));
       }},
      {"a leftover working folder", from_starter, {},
       [](Prepare& w) { write_text(w.task_dir() / ".project.partial" / "stale.txt", "old"); }, std::nullopt,
       folder_is(starter)},
      {"a leftover working folder that is a link", from_starter, {}, [](Prepare& w) {
         write_text(w.temp / "outside" / "keep.txt", "other");
         fs::create_directories(w.task_dir());
         fs::create_directory_symlink(w.temp / "outside", w.task_dir() / ".project.partial");
       }, std::nullopt, [&](Prepare& w) {
         folder_is(starter)(w);
         // The leftover link was removed as a link: the outside folder lost nothing and got none
         // of the new files.
         EXPECT_EQ(tree(w.temp / "outside"), (std::map<std::string, std::string>{{"keep.txt", "other"}}));
       }},
      {"a file and a folder of one name", with([](auto& p) {
         // Each path is fine by itself, so the list passes the check and the clash appears only on
         // disk, as an I/O error.
         p.starter = {{"a", "1"}, {"a/b", "2"}};
       }), {}, {}, AppError::io("Not a directory (os error 20)"), [&](Prepare& w) {
         EXPECT_FALSE(fs::exists(w.project_dir()));
         EXPECT_FALSE(fs::exists(w.task_dir() / ".project.partial"));
         nothing_written(w);
       }},
      {"a record whose folder is gone", from_starter, {}, [](Prepare& w) {
         w.write_record({{"old.txt", "old"}});
       }, std::nullopt, [&](Prepare& w) {
         folder_is(starter)(w);
         // The old record listed one file. Two show that it was replaced by a fresh one and not
         // kept or added to.
         EXPECT_EQ(w.record().starterFiles.size(), 2u);
       }},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    auto view = fake::authored_view_envelope_json(kTaskId, c.parts);
    // The hook gets the inner view, not the envelope around it.
    if (c.edit_view) c.edit_view(view["view"]);
    server.on("GET", authored_path()).reply(Reply::json_value(200, view));
    if (c.before) c.before(*this);
    auto prepared = eng_authored_prepare(state, kTaskId);
    if (c.error) {
      ASSERT_FALSE(prepared);
      EXPECT_EQ(prepared.error(), *c.error) << error_message(prepared.error());
    } else {
      ASSERT_TRUE(prepared) << error_message(prepared.error());
      // What is returned equals what is stored. The command was given kTaskId and record() reads
      // by kTask, so both must lead to the same state.
      EXPECT_EQ(*prepared, record());
    }
    // The view is asked for once in each row, also where the folder is refused afterwards.
    EXPECT_EQ(view_loads(), 1u);
    if (c.after) c.after(*this);
  }
}

// The task folder, the working folder or a folder in it swapped for a link
// to an outside folder at a chosen step: nothing outside is written,
// removed or created, and what was written stays in the folder that was
// opened.
TEST_F(Prepare, AFolderSwappedForALinkLeadsNothingOutside) {
  const fs::path outside = temp / "outside";
  const fs::path aside = temp / "aside";
  const std::string not_a_folder = "io error: Not a directory (os error 20)";
  // Each row gives the step to act at, the folder to swap, the expected error and where c.txt must
  // land. Once a folder is open, work goes on in it wherever it was moved: in the second row even
  // the rename to "project" happens inside "aside". A folder swapped before it is opened or made
  // causes an error instead.
  const testing_support::SwapCase cases[] = {
      {"the task folder, before it is opened", "", "", not_a_folder, ""},
      {"the task folder, once it is open", ".project.partial/a", "", "", "aside/project/a/c.txt"},
      {"the working folder, before it is made", ".project.partial", ".project.partial",
       "io error: File exists (os error 17)", ""},
      {"a folder in it, before it is made", ".project.partial/a", ".project.partial/a", not_a_folder, ""},
      {"a folder in it, once it is open", ".project.partial/a/c.txt", ".project.partial/a", "", "aside/c.txt"},
      {"the project folder, just before the rename", "project", "project", not_a_folder,
       "docs/Varnex/engineering-0b5e1c1e/.project.partial/a/c.txt"},
  };
  fake::AuthoredViewParts parts;
  parts.starter = {{"b.txt", "b\n"}, {"a/c.txt", "c\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    fs::remove_all(aside);
    server.on("GET", authored_path()).reply(Reply::json_value(200, fake::authored_view_envelope_json(kTask, parts)));
    // Writing this file also makes the task folder, so there is one to swap.
    write_text(task_dir() / "notes.txt", "mine");
    // These are the names a misled write or removal could hit, depending on which folder is the
    // link. Existing files there make an overwrite or a deletion show in the snapshot.
    for (const char* path : {"b.txt", "a/c.txt", "c.txt", "project/a/c.txt", ".project.partial/a/c.txt"}) {
      write_text(outside / path, "outside");
    }
    const auto before = testing_support::snapshot_tree(outside);
    // An empty name in a row stands for the task folder itself.
    const fs::path place = c.swapped.empty() ? task_dir() : task_dir() / c.swapped;
    state.before_step = testing_support::swap_at_step(c.at, place, aside, outside);
    auto prepared = eng_authored_prepare(state, kTask);
    // Cleared here because reset() leaves this hook alone, and the next row must not run its
    // set-up with the old one.
    state.before_step = {};
    EXPECT_EQ(prepared ? "" : error_message(prepared.error()), c.error);
    EXPECT_EQ(testing_support::snapshot_tree(outside), before);
    // Rows without a landing place fail before c.txt is written. The last row has both, as the
    // files were complete when the rename was refused.
    if (!c.landed.empty()) {
      EXPECT_EQ(read_text(temp / c.landed), "c\n");
    }
  }
}

TEST_F(Prepare, APreparedTaskIsReturnedWithoutAskingThePlatform) {
  write_record();
  write_project({{"README.md", "mine"}});
  const std::string before = read_text(state_file("json"));
  // The null view serves as a trap: a preparation that asked anyway could not build a folder from
  // it.
  server.on("GET", authored_path()).reply(Reply::json_value(200, {{"view", nullptr}}));
  auto prepared = eng_authored_prepare(state, kTask);
  ASSERT_TRUE(prepared) << error_message(prepared.error());
  // The stored record comes back as it is, with nothing recomputed from the project files, which
  // differ from a fresh starter here.
  EXPECT_EQ(json::to_indented_json_text(*prepared), before);
  EXPECT_EQ(view_loads(), 0u);
  EXPECT_EQ(read_text(project_dir() / "README.md"), "mine");
}

TEST_F(Prepare, AFailedFolderStepLeavesNoHalfFolderInPlace) {
  // Covers a failure before any file is written and one with all files written but not yet moved.
  for (const auto step : {FolderStep::write_files, FolderStep::move_into_place}) {
    reset();
    server.on("GET", authored_path()).reply(Reply::json_value(200, fake::authored_view_envelope_json(kTask)));
    state.before_folder_step = [step](FolderStep at) -> Result<void> {
      if (at == step) return fail(AppError::io("injected"));
      return {};
    };
    EXPECT_EQ(eng_authored_prepare(state, kTask).error(), AppError::io("injected"));
    EXPECT_FALSE(fs::exists(project_dir()));
    // The record has to come after the move into place; written earlier, it would point to a
    // folder that is not there.
    EXPECT_FALSE(fs::exists(state_file("json")));
  }
}

TEST_F(Prepare, AFileSavedIntoTheEmptyFolderMeanwhileIsNotRemoved) {
  fs::create_directories(project_dir());
  server.on("GET", authored_path()).reply(Reply::json_value(200, fake::authored_view_envelope_json(kTask)));
  state.before_folder_step = [this](FolderStep at) -> Result<void> {
    // The file arrives after the folder was found empty and just before it is removed. The removal
    // must therefore refuse a folder that has content, instead of deleting everything below it.
    if (at == FolderStep::remove_empty) write_text(project_dir() / "notes.txt", "mine");
    return {};
  };
  auto prepared = eng_authored_prepare(state, kTask);
  ASSERT_FALSE(prepared);
  // The kind alone is compared, as the message comes from the failed removal and is not fixed
  // here.
  EXPECT_EQ(prepared.error().kind(), ErrorKind::Io);
  EXPECT_EQ(tree(project_dir()), (std::map<std::string, std::string>{{"notes.txt", "mine"}}));
  // The next run starts again from the working folder.
  EXPECT_TRUE(fs::exists(task_dir() / ".project.partial" / "README.md"));
  EXPECT_FALSE(fs::exists(state_file("json")));
}

TEST_F(Prepare, TwoPreparationsOfATaskRunOneAfterTheOther) {
  fake::HeldReply held;
  std::atomic<int> loads{0};
  server.on("GET", authored_path())
      .handle([view = held.responder(Reply::json_value(200, fake::authored_view_envelope_json(kTask))),
               &loads](const fake::RecordedRequest& request) {
        // Counts on arrival, before the held reply blocks, so a second request would be seen even
        // while the first is waiting.
        ++loads;
        return view(request);
      });
  std::optional<Result<records::EngLocalState>> first;
  std::optional<Result<records::EngLocalState>> second;
  std::thread a([&] { first = eng_authored_prepare(state, kTask); });
  // Returns once the first preparation's request has arrived, so the second thread starts while
  // the first is in the middle of its work.
  held.wait_arrived();
  // Zero means that the second thread has not started yet; the loop below waits for a real id
  // before looking for a lock.
  std::atomic<pid_t> b_id{0};
  std::thread b([&] {
    b_id = testing_support::this_thread_id();
    second = eng_authored_prepare(state, kTask);
  });
  while (b_id == 0) std::this_thread::yield();
  // The second waits for the first instead of rebuilding its working folder.
  EXPECT_TRUE(testing_support::wait_until_waiting_on_a_lock(b_id)) << "the second preparation did not wait";
  // The second has not even asked for the view, so the wait comes before the request and not just
  // before the writing.
  EXPECT_EQ(loads, 1);
  held.let_go();
  // Both results are set by the threads, so they may be read only after the joins.
  a.join();
  b.join();
  ASSERT_TRUE(first && *first) << error_message(first->error());
  ASSERT_TRUE(second && *second) << error_message(second->error());
  EXPECT_EQ(**first, **second);
  // Still one load: after its wait the second found the task prepared and returned the stored
  // record, as in the test of a prepared task above.
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(read_text(project_dir() / "README.md"), "# Shop\n");
}

}  // namespace
}  // namespace varnex::task::authored::testing
