/*
 * Checks how the app data folder and the user's documents folder are worked out from environment
 * variables and, for the documents folder, from a user-dirs.dirs file. The functions under test
 * receive a lookup built over a map, so each case states its whole environment and the variables
 * of the process running the tests are not passed in. The documents tests share a fixture that
 * builds a home folder in a temporary directory, because a configured folder counts only when it
 * exists. Each test plants its own configuration under that home before asking for the folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "os/folders.hpp"
#include "support/fifo.hpp"
#include "support/temp_dir.hpp"

namespace varnex::os {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The lookup takes the map by move capture and so owns it, which lets it outlive this call. An
// unset variable gives nullopt while one set to "" gives an empty string, so the two stay separate
// inputs.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    // The map is keyed by std::string with the default comparison, so the view has to become a
    // string before the search.
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// A relative or empty XDG_DATA_HOME falls back to HOME instead of being joined to anything. A HOME
// that is unset, empty or relative gives no folder, unless an absolute XDG_DATA_HOME makes it
// unnecessary.
TEST(AppDataDir, XdgDataHomeOrTheDefaultUnderHome) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"default", {{"HOME", "/home/ada"}}, fs::path("/home/ada/.local/share/ai.varnex.desktop")},
      {"XDG_DATA_HOME", {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "/data"}}, fs::path("/data/ai.varnex.desktop")},
      {"XDG_DATA_HOME without HOME", {{"XDG_DATA_HOME", "/data"}}, fs::path("/data/ai.varnex.desktop")},
      {"empty XDG_DATA_HOME", {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", ""}},
       fs::path("/home/ada/.local/share/ai.varnex.desktop")},
      {"relative XDG_DATA_HOME is ignored", {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "data"}},
       fs::path("/home/ada/.local/share/ai.varnex.desktop")},
      {"no HOME", {}, std::nullopt},
      {"empty HOME", {{"HOME", ""}}, std::nullopt},
      {"relative HOME", {{"HOME", "home/ada"}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app_data_dir(env_of(c.env)), c.expected) << c.name;
}

class DocumentsDir : public ::testing::Test {
 protected:
  // dir_ is declared last but is already built when this body runs, so home() can be used here.
  // "Documents" and "missing" are left out because later cases name them as folders that do not
  // exist.
  DocumentsDir() {
    fs::create_directories(home() / ".config");
    fs::create_directories(home() / "Dokumente");
    fs::create_directories(home() / "My Docs");
  }
  fs::path home() const { return dir_ / "home"; }
  // The temporary stream truncates an earlier file and closes at the end of the statement, so the
  // text is on disk before the next read.
  void write_user_dirs(const fs::path& config, const std::string& text) const {
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << text;
  }
  // emplace keeps an existing key, so a HOME passed in extra would win over the fixture's home.
  std::optional<fs::path> documents(std::map<std::string, std::string> extra = {}) const {
    extra.emplace("HOME", home().string());
    return documents_dir(env_of(std::move(extra)));
  }

  TempDir dir_;
};

TEST_F(DocumentsDir, ReadsUserDirsWithHomeExpansion) {
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> expected;  // relative to home
  };
  // In "last line wins" the first entry names a missing folder and the second an existing one.
  // "similar key" differs by one trailing S, which a plain prefix match would accept.
  const std::vector<Case> cases = {
      {"home-relative", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       "Dokumente"},
      {"escaped characters and blanks", "  XDG_DOCUMENTS_DIR = \"$HOME/My\\ Docs\"\n", "My Docs"},
      {"last line wins", "XDG_DOCUMENTS_DIR=\"$HOME/missing\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "Dokumente"},
      {"configured folder missing", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", std::nullopt},
      {"pointing at home turns it off", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", std::nullopt},
      {"relative value", "XDG_DOCUMENTS_DIR=\"Dokumente\"\n", std::nullopt},
      {"commented out", "#XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", std::nullopt},
      {"unterminated quote", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\n", std::nullopt},
      {"similar key", "XDG_DOCUMENTS_DIRS=\"$HOME/Dokumente\"\n", std::nullopt},
      {"no entry", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
  };
  for (const auto& c : cases) {
    write_user_dirs(home() / ".config", c.file);
    const auto got = documents();
    // An empty expectation needs its own branch, since only a present one may be dereferenced and
    // joined to home.
    if (c.expected) {
      EXPECT_EQ(got, home() / *c.expected) << c.name;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.name;
    }
  }
}

TEST_F(DocumentsDir, AbsoluteValuesEnvironmentAndConfigHome) {
  // The folder lies outside home and has a blank in its name, so an absolute value must come back
  // whole and not be placed under home.
  const fs::path elsewhere = dir_ / "shared docs";
  fs::create_directories(elsewhere);
  write_user_dirs(home() / ".config", "XDG_DOCUMENTS_DIR=\"" + elsewhere.string() + "\"\n");
  EXPECT_EQ(documents(), elsewhere);

  // XDG_CONFIG_HOME moves the file.
  write_user_dirs(dir_ / "cfg", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  // The file under home/.config still names "shared docs", so getting Dokumente shows that the one
  // in cfg was read.
  EXPECT_EQ(documents({{"XDG_CONFIG_HOME", (dir_ / "cfg").string()}}), home() / "Dokumente");

  // The environment variable wins over the file.
  EXPECT_EQ(documents({{"XDG_DOCUMENTS_DIR", "$HOME/My Docs"}}), home() / "My Docs");
  // The variable takes a plain absolute path as well as the $HOME form above.
  EXPECT_EQ(documents({{"XDG_DOCUMENTS_DIR", (home() / "Dokumente").string()}}), home() / "Dokumente");
}

// What stands in the file's place: only a readable file names a folder, and
// nothing there holds the start.
TEST_F(DocumentsDir, OnlyAFileInTheUserDirsPlaceIsRead) {
  const fs::path file = home() / ".config" / "user-dirs.dirs";
  const std::string line = "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"a file", [&] { write_user_dirs(file.parent_path(), line); }, home() / "Dokumente"},
      {"a link to a file", [&] {
         // The target sits in a folder of its own, so clearing the link before the next case
         // leaves it alone.
         write_user_dirs(dir_ / "elsewhere", line);
         fs::create_symlink(dir_ / "elsewhere" / "user-dirs.dirs", file);
       }, home() / "Dokumente"},
      {"a FIFO", [&] { testing_support::plant_fifo(file); }, std::nullopt},
      {"a folder", [&] { fs::create_directories(file); }, std::nullopt},
  };
  for (const auto& c : cases) {
    // The previous case may have left a file, a link, a FIFO or a folder. remove_all handles all
    // four, removes a link without following it, and does nothing when the path is absent, as in
    // the first round.
    fs::remove_all(file);
    c.plant();
    // Opening a FIFO for reading normally waits for a writer, so the read runs under a deadline. A
    // blocked read is then reported apart from a wrong answer.
    const auto got = testing_support::within_deadline(file, [&] { return documents(); });
    EXPECT_TRUE(got.in_time) << c.name << ": the read blocked";
    EXPECT_EQ(got.value, c.expected) << c.name;
  }
}

TEST_F(DocumentsDir, NoneWithoutConfigurationOrHome) {
  // The constructor makes .config but no file in it, so this has to run before the write below.
  EXPECT_EQ(documents(), std::nullopt) << "no user-dirs.dirs";
  write_user_dirs(home() / ".config", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  // The file exists by now, but without HOME or XDG_CONFIG_HOME there is no path that leads to it.
  EXPECT_EQ(documents_dir(env_of({})), std::nullopt) << "no HOME";
}

}  // namespace
}  // namespace varnex::os
