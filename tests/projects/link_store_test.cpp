// projects/links.json on disk: its exact form, the files it cannot read,
// visibility across accounts and addresses, and concurrent changes.
#include <thread>
#include <vector>

#include <cstdlib>

#include <gtest/gtest.h>

#include "projects/projects.hpp"
#include "projects_fixture.hpp"
#include "support/outside_folder.hpp"
#include "support/planted_link.hpp"

namespace varnex::projects {
namespace {

using testing_support::read_text;
using testing_support::write_text;

// Adds nothing to the shared fixture; the name only groups these tests.
class LinkStoreTest : public testing_support::ProjectsFixture {};

// Replaces each occurrence from left to right. The search goes on after the inserted text, so
// replacing "a" with "aa" ends. An empty from would match at every position and never end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A link planted at the name of the store writers' lock is removed as an
// entry before the store is written: the outside file stays as it was,
// links.json is a file of its own.
TEST_F(LinkStoreTest, APlantedLockIsNeverWrittenThrough) {
  // Removing the projects folder first gives each kind of link a fresh start, without the store or
  // lock of the kind before.
  for (const auto kind : testing_support::kPlantedLinks) {
    std::filesystem::remove_all(folders.app_data / "projects");
    const testing_support::OutsideFile outside(temp / "outside" / "victim", kind,
                                               folders.app_data / "projects" / "links.json.lock");
    // The connect has to succeed: a planted lock is cleared away, not reported as an error.
    ASSERT_TRUE(projects_connect(state, project("proj").string(), "My Project"));
    outside.expect_untouched(links_json());
    EXPECT_EQ(projects_links(state).value().size(), 1u);
  }
}

// A store that is a symbolic link is refused unread, by the listing and by
// every change, naming it: what it leads to is never taken for the store's
// links nor written back into a new one.
TEST_F(LinkStoreTest, AStoreThatIsALinkIsRefusedUnread) {
  // A real connect produces a store in the valid form, which is then copied outside and linked
  // back.
  ASSERT_TRUE(projects_connect(state, project("proj").string(), "My Project"));
  const auto outside = temp / "outside" / "links.json";
  std::filesystem::create_directories(outside.parent_path());
  std::filesystem::copy_file(links_json(), outside);
  // The outside store stays valid and differs in the name alone. The refusal therefore cannot come
  // from its content, and following the link would show up as a project called Planted.
  const std::string planted = replace_all(read_text(outside), "My Project", "Planted");
  write_text(outside, planted);
  std::filesystem::remove(links_json());
  std::filesystem::create_symlink(outside, links_json());
  const std::string refusal = "io error: links.json is a symbolic link, not a file of the client's; it is not followed";

  auto listed = projects_links(state);
  ASSERT_FALSE(listed);
  EXPECT_EQ(error_message(listed.error()), refusal);
  auto connected = projects_connect(state, project("other").string(), "Other");
  ASSERT_FALSE(connected);
  EXPECT_EQ(error_message(connected.error()), refusal);
  // Neither side has changed: the outside text is the same, and the link has not been replaced by
  // a new file.
  EXPECT_EQ(read_text(outside), planted);
  EXPECT_TRUE(std::filesystem::is_symlink(links_json()));
}

// The store is read and written below the data folder: a projects folder
// swapped for a link to an outside one holding a store lists none of its
// links and is never written through.
TEST_F(LinkStoreTest, AProjectsFolderSwappedForALinkIsNeitherReadNorWritten) {
  ASSERT_TRUE(projects_connect(state, project("proj").string(), "My Project"));
  const auto outside = temp / "outside";
  std::filesystem::create_directories(outside);
  // The outside folder gets a valid store with one link, so reading through the swapped folder
  // would give a list that is not empty.
  std::filesystem::copy_file(folders.app_data / "projects" / "links.json", outside / "links.json");
  const auto before = testing_support::snapshot_tree(outside);
  testing_support::swap_for_link(folders.app_data / "projects", temp / "projects-aside", outside);

  // Unlike a links.json that is itself a link, a linked projects folder reads as an empty store
  // and not as an error. The change below is what fails.
  EXPECT_TRUE(load_link_store(state).value().links.empty());
  auto connected = projects_connect(state, project("other").string(), "Other");
  ASSERT_FALSE(connected);
  // Error 20 is ENOTDIR on Linux: the link is not accepted where a real folder is needed.
  EXPECT_EQ(connected.error().text(), AppError::io("Not a directory (os error 20)").text());
  EXPECT_EQ(testing_support::snapshot_tree(outside), before);
}

// The unreadable store is set aside below the folder the new one is written
// to: a projects folder swapped for a link between the read and the write
// moves nothing aside in the folder the link names.
TEST_F(LinkStoreTest, AProjectsFolderSwappedWhileChangedIsNeverSetAsideThrough) {
  write_text(links_json(), "{not json");
  const auto outside = temp / "outside";
  // The outside store is unreadable too, so setting it aside through the link would rename it and
  // show in the snapshot.
  write_text(outside / "links.json", "{outside, not a store either");
  const auto before = testing_support::snapshot_tree(outside);
  const auto aside = temp / "projects-aside";
  // The callback runs after the store has been read and before it is written, which is the moment
  // the swap needs. Returning success lets the write go ahead and meet the link.
  auto changed = modify_link_store(state, [&](LinkStore&) -> Result<void> {
    testing_support::swap_for_link(folders.app_data / "projects", aside, outside);
    return {};
  });
  ASSERT_FALSE(changed) << "wrote through the link";
  EXPECT_EQ(error_message(changed.error()), "io error: Not a directory (os error 20)");
  EXPECT_EQ(testing_support::snapshot_tree(outside), before);
  // The original store is in the moved folder under its old name, so it was not set aside there
  // either.
  EXPECT_EQ(read_text(aside / "links.json"), "{not json");
}

// Listing first shows that reading creates nothing on disk; the projects folder appears with the
// first change.
TEST_F(LinkStoreTest, TheFirstConnectWritesTheGoldenFile) {
  EXPECT_TRUE(projects_links(state).value().empty());
  EXPECT_FALSE(std::filesystem::exists(folders.app_data / "projects"));
  auto dir = project("proj");
  auto view = projects_connect(state, dir.string(), "  My Project ");
  ASSERT_TRUE(view) << error_message(view.error());
  // The id and the folder differ from run to run, so the expected file holds marks for them that
  // are filled in here. The rest must match byte for byte.
  std::string golden = read_text(VARNEX_SOURCE_DIR "/tests/projects/golden_links.json");
  golden = replace_all(golden, "{id}", view->id);
  golden = replace_all(golden, "{folder}", std::filesystem::canonical(dir).string());
  EXPECT_EQ(read_text(links_json()), golden);
  EXPECT_EQ(view->id.size(), 36u);
  // In the 36-character form of a UUID the version digit is at index 14, after 8 digits, a dash, 4
  // digits and another dash. A 4 means a random one.
  EXPECT_EQ(view->id[14], '4');
  EXPECT_TRUE(view->folderExists);
  EXPECT_EQ(view->rootName, "proj");
  EXPECT_EQ(view->remote, std::nullopt);
  EXPECT_FALSE(view->hasBaseline);
}

// The list shows the repository's origin without its credentials, read from
// the repository's own config by the real git's layout.
TEST_F(LinkStoreTest, TheViewCarriesTheOriginOfTheFoldersRepository) {
  auto dir = project("repo");
  // A prefix for each git call. HOME and GIT_CONFIG_NOSYSTEM keep the user's and the system's
  // settings from changing the result.
  const std::string git = "HOME=" + dir.string() + " GIT_CONFIG_NOSYSTEM=1 git -C '" + dir.string() + "' ";
  ASSERT_EQ(std::system((git + "init -q && " + git + "remote add origin https://u:p@ss@host.example/r.git").c_str()), 0);
  auto view = projects_connect(state, dir.string(), "Repo");
  ASSERT_TRUE(view) << error_message(view.error());
  EXPECT_EQ(view->remote, std::optional<std::string>("https://host.example/r.git"));
  // With the repository gone the next listing has no origin, so it is read from the folder at each
  // listing and not kept in the store.
  std::filesystem::remove_all(dir / ".git");
  auto listed = projects_links(state).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].remote, std::nullopt);
}

TEST_F(LinkStoreTest, UnreadableFilesListNothingAndAreKeptAsideByTheNextChange) {
  // The closing brace is left off so that the cases can add one more field before closing the
  // object themselves.
  const std::string link =
      R"({"id":"0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10","base":"http://127.0.0.1:9","folder":"/x","name":"n","linkedAt":"t")";
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // Besides empty and broken text, the cases cover a missing version, a missing name, null for a
  // list, a repeated key, text or a second value after the end, a negative version, and nesting of
  // 200 levels against a limit of 128.
  const std::string cases[] = {
      "",
      "{not json",
      R"({"links":[]})",
      R"({"version":1,"links":[{"id":"0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10","base":"http://127.0.0.1:9","folder":"/x","linkedAt":"t"}]})",
      R"({"version":1,"links":[)" + link + R"(,"exclusions":null}]})",
      R"({"version":1,"version":1,"links":[]})",
      R"({"version":1,"links":[]} trailing)",
      R"({"version":1,"links":[]} {})",
      R"({"version":-1,"links":[]})",
      // A free value nested deeper than 128 levels.
      R"({"version":1,"links":[)" + link +
          R"(,"lastUpload":{"digest":"d","contentHash":"","projectId":"p","reusedExistingVersion":false,"at":"t","fileCount":0,"git":)" +
          deep + "}}]}",
  };
  for (const auto& content : cases) {
    std::filesystem::remove_all(folders.app_data / "projects");
    write_text(links_json(), content);
    auto listed = projects_links(state);
    // An unreadable store lists as empty and not as an error; the file is moved only by the
    // connect that follows.
    ASSERT_TRUE(listed) << content;
    EXPECT_TRUE(listed->empty()) << content;
    ASSERT_TRUE(projects_connect(state, project("p").string(), "project")) << content;
    // The unreadable file is beside the new one, byte for byte.
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folders.app_data / "projects")) {
      if (entry.path().filename().string().starts_with("links.json.unreadable-")) aside.push_back(entry.path());
    }
    // Exactly one: the listing before the connect must not have set a copy aside as well.
    ASSERT_EQ(aside.size(), 1u) << content;
    // The suffix is a UTC time down to the millisecond. It can be compared in full because the
    // fixture gives the same time in each case.
    EXPECT_EQ(aside[0].filename(), "links.json.unreadable-20260301T091502.048Z");
    EXPECT_EQ(read_text(aside[0]), content);
    EXPECT_EQ(projects_links(state).value().size(), 1u) << content;
  }
}

TEST_F(LinkStoreTest, AnyVersionIsReadAndWrittenBackAsOneWithoutUnknownKeys) {
  auto dir = std::filesystem::canonical(project("p"));
  // Valid but unusual: the version comes last and is 7, the id is in upper case, and there are
  // unknown keys both in the link and at the top.
  write_text(links_json(), R"({"links":[{"id":"0B5E1C1E-3A55-4D1A-9C2B-6F3F7F1E2A10","extra":{"a":1},"base":"http://127.0.0.1:9",)"
                           R"("folder":")" + dir.string() + R"(","name":"n","linkedAt":"t"}],"version":7,"other":true})");
  auto listed = projects_links(state).value();
  ASSERT_EQ(listed.size(), 1u);
  // A missing exclusions key reads as an empty list, whereas an explicit null makes the whole file
  // unreadable.
  EXPECT_EQ(listed[0].exclusions, std::vector<std::string>{});
  // The stored id keeps its case; lookups compare the lower-cased argument.
  EXPECT_FALSE(find_connected_project(state, "0B5E1C1E-3A55-4D1A-9C2B-6F3F7F1E2A10"));
  // A change is needed to have the file written again; reading alone leaves it as it is.
  ASSERT_TRUE(projects_connect(state, dir.string(), "again"));
  const std::string saved = read_text(links_json());
  // The version is now 1 and stands first, whatever number and place it had before.
  EXPECT_TRUE(saved.starts_with("{\n  \"version\": 1,\n  \"links\": [\n")) << saved;
  EXPECT_EQ(saved.find("extra"), std::string::npos);
  EXPECT_EQ(saved.find("other"), std::string::npos);
  EXPECT_EQ(projects_links(state).value().size(), 1u);  // the same folder again
}

TEST_F(LinkStoreTest, TheArrayFormIsRead) {
  // Here the values are known by position: the version, then the links, each an array with null
  // where an optional value is absent.
  write_text(links_json(), R"([1,[["0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10","http://127.0.0.1:9",null,"/gone","Gone","t",null,[],null,[],null,null]]])");
  auto listed = projects_links(state).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0].folderExists);
  // The folder is /gone and the link's name is Gone, so the capital shows that rootName falls back
  // to the name when the folder does not exist.
  EXPECT_EQ(listed[0].rootName, "Gone");
}

TEST_F(LinkStoreTest, VisibilityFollowsAccountAndAddressByteForByte) {
  // base and account go into the stored link, signed_in is the current session, and visible is
  // whether that session may see the link.
  struct Case {
    std::string base;
    std::optional<std::string> account;
    std::optional<std::string> signed_in;
    bool visible;
  };
  // A link without an account is seen by anyone, one with an account by that account alone. A
  // trailing slash, an upper-case scheme or another port is a different address and hides the
  // link.
  const Case cases[] = {
      {"http://127.0.0.1:9", std::nullopt, std::nullopt, true},
      {"http://127.0.0.1:9", std::nullopt, "u1", true},
      {"http://127.0.0.1:9", "u1", "u1", true},
      {"http://127.0.0.1:9", "u1", "u2", false},
      {"http://127.0.0.1:9", "u1", std::nullopt, false},
      {"http://127.0.0.1:9/", std::nullopt, std::nullopt, false},
      {"HTTP://127.0.0.1:9", std::nullopt, std::nullopt, false},
      {"http://127.0.0.1:10", std::nullopt, std::nullopt, false},
  };
  const std::string id = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";
  for (const auto& c : cases) {
    LinkStore store;
    ProjectLink link;
    link.id = id;
    link.base = c.base;
    link.account = c.account;
    link.folder = project("p").string();
    link.name = "p";
    store.links.push_back(link);
    // Saving replaces the whole store, so each case sees its own link and none from the case
    // before.
    ASSERT_TRUE(save_link_store(state, store));
    sign_in_as(c.signed_in);
    // The argument is trimmed and lower-cased before the lookup, so spaces, a line break and
    // capitals still find the stored lower-case id.
    auto found = find_connected_project(state, "  " + std::string("0B5E1C1E-3A55-4D1A-9C2B-6F3F7F1E2A10") + "\n");
    EXPECT_EQ(found.has_value(), c.visible) << c.base;
    if (!c.visible) {
      // A hidden link gives the same error as one that does not exist, so the caller cannot tell
      // them apart.
      EXPECT_EQ(found.error(), AppError::not_found("connected project"));
    }
    EXPECT_EQ(projects_links(state).value().size(), c.visible ? 1u : 0u);
    // Changes follow the same rule as reads: a link that cannot be seen cannot be renamed.
    EXPECT_EQ(projects_rename(state, id, "renamed").has_value(), c.visible);
  }
  EXPECT_EQ(find_connected_project(state, "0b5e1c1e").error(), AppError::not_found("connected project"));
}

// Eight threads make one connect and ten saves each, 88 changes to one file. A change written from
// a stale read would drop another thread's link or check.
TEST_F(LinkStoreTest, ConcurrentChangesAllLand) {
  constexpr int kThreads = 8;
  std::vector<std::filesystem::path> dirs;
  for (int i = 0; i < kThreads; ++i) dirs.push_back(project("p" + std::to_string(i)));
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is copied because the loop goes on changing it. The rest is captured by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      auto view = projects_connect(state, dirs[i].string(), "project " + std::to_string(i));
      ASSERT_TRUE(view);
      for (int n = 0; n < 10; ++n) {
        ASSERT_TRUE(projects_save_check(state, view->id, CheckRecord{"t", "d" + std::to_string(n), 1, 2, 3}));
      }
    });
  }
  for (auto& t : threads) t.join();
  auto listed = projects_links(state).value();
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kThreads));
  for (const auto& view : listed) {
    ASSERT_TRUE(view.lastCheck);
    // Each thread saves d0 to d9 in order on its own link, so anything but d9 means that a later
    // save was overwritten.
    EXPECT_EQ(view.lastCheck->digest, "d9");
  }
}

TEST_F(LinkStoreTest, WithoutADataFolderEveryStoreOperationIsNoSession) {
  // An empty path means there is no data folder. Even the listing then fails, while a missing
  // store in an existing folder lists as empty.
  folders.app_data.clear();
  EXPECT_EQ(projects_links(state).error(), AppError::no_session());
  EXPECT_EQ(projects_connect(state, project("p").string(), "project").error(), AppError::no_session());
  EXPECT_EQ(projects_unlink(state, "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10").error(), AppError::no_session());
}

}  // namespace
}  // namespace varnex::projects
