// Connecting folders and managing links.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "projects/projects.hpp"
#include "projects_fixture.hpp"

namespace varnex::projects {
namespace {

using testing_support::read_text;
using testing_support::write_text;

// Drives the link commands against real temporary folders, from connecting a folder to unlinking
// it. Each fixture test works on one `state`, and the account set by sign_in_as decides which
// links projects_links lists. Tests connect first where they need a link, because the id returned
// by projects_connect is what later calls take and what names the folder under `collections`.
// Outcomes are read back through projects_links, find_connected_project or the files on disk, so
// that saved state is checked as well as return values.
class Manage : public testing_support::ProjectsFixture {};

// The keys come from lower-casing the name, putting a dash for a character that is not kept, and
// stripping dashes at both ends. "Ünïcödé" becomes "-n-c-d-" and then "n-c-d". A replaced
// character does not merge with a dash already typed, so "a -b" gives "a--b", and underscores
// survive at the ends.
TEST(CleanProjectName, TheNameRule) {
  struct Case {
    std::string name;
    // No value means the name is refused because fewer than two characters are left: "A+" becomes
    // "a-" and then the single "a".
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"My Project", "my-project"},
      {"  A  ", std::nullopt},
      {"A+", std::nullopt},
      {"--", std::nullopt},
      {".x", std::nullopt},
      {"\xE6\x97\xA5\xE6\x9C\xAC", std::nullopt},  // 日本
      {"a_", "a_"},
      {"\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9", "n-c-d"},  // Ünïcödé
      {"a -b", "a--b"},
      {"a- b", "a--b"},
      {"\xE2\x80\x83" "ab\xE3\x80\x80", "ab"},  // Unicode white space trimmed
      {"\xE2\x84\xAA" "x", "kx"},                 // KELVIN SIGN lower-cases to k
      {"\xC4\xB0" "x", "i-x"},                    // İ lower-cases to i + combining dot
      {"_x_", "_x_"},
      {std::string(100, 'a'), std::string(80, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_project_name(c.name), c.key) << c.name;
}

// Each folder here is tried with a valid name, so that the refusal can only come from the folder.
TEST_F(Manage, FoldersThatCannotBeProjects) {
  write_text(temp / "home" / "file.txt", "x");
  // The target is an ordinary folder under home, so the link itself is the only ground for
  // refusing it.
  std::filesystem::create_directory_symlink(project("real"), temp / "home" / "link");
  const std::string t = temp.path().string();
  struct Case {
    std::string folder;
    std::string text;
  };
  // The data folder is protected in both directions: folders inside it are refused, and so are
  // {temp}/data and {temp}, which contain it. White space around the path and a slash at its end
  // do not hide the home folder.
  const Case cases[] = {
      {"/", "choose a project folder, not a whole drive"},
      {t + "/home", "choose a project folder, not your whole home folder"},
      {" " + t + "/home/ ", "choose a project folder, not your whole home folder"},
      {folders.app_data.string(), "choose a project folder outside Varnex's own app data"},
      {(folders.app_data / "projects").string(), "choose a project folder outside Varnex's own app data"},
      {t + "/data", "choose a project folder outside Varnex's own app data"},
      {t, "choose a project folder outside Varnex's own app data"},
      {t + "/home/missing", t + "/home/missing does not exist."},
      {t + "/home/file.txt", t + "/home/file.txt is not a folder."},
      {t + "/home/link", "The folder is a symbolic link or junction. Choose the real folder instead."},
  };
  // The folder has to exist, or its case could be refused as missing instead of as app data.
  std::filesystem::create_directories(folders.app_data / "projects");
  for (const auto& c : cases) {
    auto got = projects_connect(state, c.folder, "project");
    ASSERT_FALSE(got) << c.folder;
    EXPECT_EQ(got.error(), AppError::execution(c.text)) << c.folder;
  }
  EXPECT_EQ(projects_connect(state, project("ok").string(), "A+").error(),
            AppError::execution("give the project a name of at least two letters or numbers"));
  // USERPROFILE comes before HOME.
  ::setenv("USERPROFILE", project("profile").c_str(), 1);
  EXPECT_EQ(projects_connect(state, project("profile").string(), "project").error(),
            AppError::execution("choose a project folder, not your whole home folder"));
  // With USERPROFILE set, the folder in HOME counts as an ordinary one and is accepted, even
  // though it contains the profile folder.
  EXPECT_TRUE(projects_connect(state, (temp / "home").string(), "project"));
}

TEST_F(Manage, ConnectKeepsEightyCharactersAndReconnectsByFolder) {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "\xC3\xA9";  // é, two bytes each
  // An é only turns into a dash, so these two letters are what makes the name valid. They stand
  // after the eightieth character, which shows that the name rule looks at the whole name before
  // it is cut.
  name += "ab";
  auto first = projects_connect(state, project("Proj").string(), name);
  ASSERT_TRUE(first) << error_message(first.error());
  std::string eighty;
  // Eighty of these letters are 160 bytes; a cut at 80 bytes would leave only 40 of them.
  for (int i = 0; i < 80; ++i) eighty += "\xC3\xA9";
  EXPECT_EQ(first->name, eighty);  // characters, not bytes

  // The slash at the end still leads to the same folder, so the existing link comes back with its
  // id and its first name, and the new name is dropped.
  auto again = projects_connect(state, project("Proj").string() + "/", "Other Name");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->name, first->name);
  // This needs a file system that tells upper from lower case, or both names would be one folder
  // with one link.
  auto lower = projects_connect(state, project("proj").string(), "lower case");
  ASSERT_TRUE(lower);
  EXPECT_NE(lower->id, first->id);  // two folders on this file system
  // Three connects have left two links, because the second one reused the first link.
  EXPECT_EQ(projects_links(state).value().size(), 2u);

  // A link made by another account is not the one re-connected.
  sign_in_as("u1");
  auto mine = projects_connect(state, project("mine").string(), "mine");
  sign_in_as("u2");
  auto theirs = projects_connect(state, project("mine").string(), "mine");
  EXPECT_NE(mine->id, theirs->id);
  EXPECT_EQ(mine->account, std::optional<std::string>("u1"));
  sign_in_as(std::nullopt);
  EXPECT_EQ(projects_links(state).value().size(), 2u);  // only the signed-out links
}

TEST_F(Manage, ExclusionsAreCleanedSortedAndCapped) {
  auto link = projects_connect(state, project("p").string(), "project").value();
  // Two of the eight entries remain. The second "a", the parent and absolute paths, the one with a
  // backslash, the empty one and the one of 300 characters are dropped without failing the call.
  auto set = projects_set_exclusions(state, link.id, {"b", "a", "a", "../x", "/abs", "a\\b", "", std::string(300, 'a')});
  ASSERT_TRUE(set);
  EXPECT_EQ(set->exclusions, (std::vector<std::string>{"a", "b"}));
  // The new list replaces the old one. An entry of 240 characters is kept and one of 241 is
  // dropped. The é starts with byte 0xC3 and so sorts after "z", which is 0x7A.
  EXPECT_EQ(projects_set_exclusions(state, link.id, {std::string(240, 'a'), std::string(241, 'b'), "\xC3\xA9", "z"})
                ->exclusions,
            (std::vector<std::string>{std::string(240, 'a'), "z", "\xC3\xA9"}));  // byte order

  std::vector<std::string> many;
  // Counting down shows that sorting comes before the cap: capping first would keep f02500 to
  // f00501. The zero padding makes byte order equal to number order.
  for (int i = 2500; i > 0; --i) many.push_back(fmt::format("f{:05}", i));
  auto capped = projects_set_exclusions(state, link.id, many).value().exclusions;
  ASSERT_EQ(capped.size(), 2000u);
  EXPECT_EQ(capped.front(), "f00001");
  EXPECT_EQ(capped.back(), "f02000");
  EXPECT_EQ(find_connected_project(state, link.id)->exclusions, capped);
}

TEST_F(Manage, UnlinkByIdAndItsCollectionFolder) {
  auto link = projects_connect(state, project("p").string(), "project").value();
  const auto collection = folders.app_data / "collections" / link.id;
  write_text(collection / "uploaded.json", "{}");
  std::string upper = link.id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The id is matched without regard to case, and the collection folder is still found under its
  // lower-case name.
  ASSERT_TRUE(projects_unlink(state, upper));
  EXPECT_TRUE(projects_links(state).value().empty());
  EXPECT_FALSE(std::filesystem::exists(collection));
  // A well-formed id that no link has is a success, so an unlink can be repeated. Text that is not
  // an id is refused.
  EXPECT_TRUE(projects_unlink(state, "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10"));
  EXPECT_EQ(projects_unlink(state, "abc").error(), AppError::not_found("connected project"));
}

TEST_F(Manage, UnlinkLeavesTheCollectionOfAnotherAccountsLink) {
  sign_in_as("u1");
  auto link = projects_connect(state, project("p").string(), "project").value();
  const auto collection = folders.app_data / "collections" / link.id;
  write_text(collection / "uploaded.json", "{}");
  sign_in_as("u2");
  // The call succeeds for u2 but touches neither the link of u1 nor its collection, as the checks
  // after it show.
  ASSERT_TRUE(projects_unlink(state, link.id));
  EXPECT_TRUE(std::filesystem::exists(collection / "uploaded.json"));
  sign_in_as("u1");
  ASSERT_EQ(projects_links(state).value().size(), 1u);
  EXPECT_TRUE(projects_links(state).value()[0].hasBaseline);
  ASSERT_TRUE(projects_unlink(state, link.id));
  EXPECT_FALSE(std::filesystem::exists(collection));
  // A folder left behind by an earlier failed unlink still goes on a retry.
  write_text(collection / "uploaded.json", "{}");
  // No link holds this id any more, unlike in the call made as u2, so the folder is removed by its
  // id alone.
  ASSERT_TRUE(projects_unlink(state, link.id));
  EXPECT_FALSE(std::filesystem::exists(collection));
}

// A link in the place of `collections`, or of the link's own folder in it,
// leads to no collection of the client's: the unlink removes the link from
// the store and nothing through the link.
TEST_F(Manage, UnlinkNeverRemovesThroughALink) {
  struct Case {
    const char* name;
    const char* linked;  // below the data folder: "collections" or "collections/{id}"
  };
  const Case cases[] = {{"collections is a link", "collections"}, {"the link's folder is a link", "collections/{id}"}};
  for (const auto& c : cases) {
    // Each case starts with an empty link store. remove_all deletes the symlink left by the case
    // before without following it.
    std::filesystem::remove_all(folders.app_data);
    std::filesystem::create_directories(folders.app_data);
    auto link = projects_connect(state, project("p").string(), "project").value();
    const std::string linked = fmt::format(fmt::runtime(c.linked), fmt::arg("id", link.id));
    const auto elsewhere = temp / "elsewhere" / c.name;
    // This is where app_data/collections/{id} leads in each case: to elsewhere/{id} when
    // `collections` is the link, and to `elsewhere` itself when the id folder is. An unlink that
    // followed the link would therefore delete this file.
    const auto outside = linked == "collections" ? elsewhere / link.id : elsewhere;
    write_text(outside / "uploaded.json", "{\"outside\": true}");
    // In the second case this makes a real `collections` folder to hold the link; in the first the
    // parent is the data folder, which is already there.
    std::filesystem::create_directories((folders.app_data / linked).parent_path());
    std::filesystem::create_directory_symlink(elsewhere, folders.app_data / linked);
    ASSERT_TRUE(projects_unlink(state, link.id)) << c.name;
    EXPECT_TRUE(projects_links(state).value().empty()) << c.name;
    EXPECT_EQ(read_text(outside / "uploaded.json"), "{\"outside\": true}") << c.name;
    EXPECT_TRUE(std::filesystem::is_symlink(folders.app_data / linked)) << c.name;
  }
}

TEST_F(Manage, RenameCheckPendingAndBaseline) {
  auto link = projects_connect(state, project("p").string(), "project").value();
  EXPECT_EQ(projects_rename(state, link.id, " Better name ")->name, "Better name");
  EXPECT_EQ(projects_rename(state, link.id, "!").error(),
            AppError::execution("give the project a name of at least two letters or numbers"));
  ASSERT_TRUE(projects_save_check(state, link.id, CheckRecord{"t", "d", 1, 2, 3}));
  EXPECT_EQ(find_connected_project(state, link.id)->lastCheck, (CheckRecord{"t", "d", 1, 2, 3}));

  ASSERT_TRUE(update_link(state, link.id, PendingUpload{"d", "t", "save", "boom"}));
  EXPECT_TRUE(find_connected_project(state, link.id)->pending);
  ASSERT_TRUE(projects_clear_pending(state, link.id));
  EXPECT_FALSE(find_connected_project(state, link.id)->pending);

  const auto uploaded = folders.app_data / "collections" / link.id / "uploaded.json";
  struct Case {
    std::optional<std::string> content;
    // A missing file, broken JSON and text after the JSON value all give JSON null and no error.
    // Any complete value is returned as it is, even a bare 42, and white space after it is
    // allowed.
    nlohmann::json value;
  };
  const Case cases[] = {
      {std::nullopt, nullptr},
      {"{not json", nullptr},
      {"[1, 2] ", nlohmann::json::array({1, 2})},
      {"42", 42},
      {"{\"a\":1} x", nullptr},
  };
  for (const auto& c : cases) {
    // Clears the file of the case before, so that the case without content really finds none.
    std::filesystem::remove_all(uploaded.parent_path());
    if (c.content) write_text(uploaded, *c.content);
    EXPECT_EQ(projects_baseline(state, link.id).value(), c.value) << c.content.value_or("(missing)");
  }
  EXPECT_EQ(projects_baseline(state, "abc").error(), AppError::not_found("connected project"));
}

TEST_F(Manage, PickFolderAnswers) {
  // The answers are used in the order they are queued: a folder, a cancelled dialog, an address
  // that is not a local path, and a dialog that fails.
  app.script_pick(std::optional<std::string>((temp / "home").string()));
  app.script_pick(std::optional<std::string>());
  app.script_pick(std::optional<std::string>("sftp://host/x"));
  app.script_pick(std::unexpected(std::string("no display")));
  // Picking does not apply the rules of projects_connect: the home folder is returned here,
  // although connecting it is refused.
  EXPECT_EQ(projects_pick_folder(state, app).value(), std::optional<std::string>((temp / "home").string()));
  EXPECT_EQ(projects_pick_folder(state, app).value(), std::nullopt);
  EXPECT_EQ(projects_pick_folder(state, app).error(),
            AppError::execution("that folder cannot be used: sftp://host/x is not a local folder"));
  EXPECT_EQ(projects_pick_folder(state, app).error(), AppError::execution("the folder dialog failed: no display"));
  EXPECT_EQ(app.picker_titles(), std::vector<std::string>(4, "Choose a project folder"));
}

}  // namespace
}  // namespace varnex::projects
