/*
 * Pins down how the child process of a test run gets its environment and its program. Whether a
 * name is sensitive depends on its text alone. The child environment is the inherited one without
 * such names, without entries that are not valid text and without any spelling of PATH, plus a few
 * fixed entries. The lookup tests build small trees of executable files, so the path that comes
 * back shows which search place won.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "session/fixture.hpp"
#include "support/temp_dir.hpp"
#include "test_runs/test_runs.hpp"

namespace varnex::test_runs {
namespace {

TEST(SensitiveNames, WordsAnywhereInTheUpperCasedName) {
  struct Case {
    const char* name;
    bool sensitive;
  };
  // False positives are accepted: MONKEY holds KEY and AUTHOR holds AUTH. PASSWD, ke_y and TOKE
  // contain no complete word. Upper-casing can lengthen a name: sharp s becomes SS, so PA, SS and
  // WORD join into PASSWORD.
  const Case cases[] = {
      {"GITHUB_TOKEN", true},    {"Api_Key", true},         {"npm_config_authtoken", true},
      {"MY_PRIVATE_DIR", true},  {"MONKEY", true},          {"AUTHOR", true},
      {"aws_secret", true},      {"PGPASSWORD", true},      {"CREDENTIALS_FILE", true},
      {"HOME", false},           {"LANG", false},           {"PATH", false},
      {"PASSWD", false},         {"ke_y", false},           {"TOKE", false},
      // Unicode upper case: dotless i, long s, sharp s, y with ring above.
      {"PR\u0131VATE", true},    {"\u017FECRET", true},     {"PA\u00DFWORD", true},
      {"KE\u1E99_ID", true}, {"\uFF2B\uFF25\uFF39", false},  // fullwidth KEY stays fullwidth
  };
  for (const auto& c : cases) EXPECT_EQ(is_sensitive_env_name(c.name), c.sensitive) << c.name;
}

TEST(ChildEnvironment, DropsSecretsNonTextAndEveryPathThenAddsTheFixedOnes) {
  // Of these eight entries just HOME and LANG survive. PYTHONNOUSERSITE=0 must give way to the
  // fixed value 1, and a bad byte drops an entry whether it sits in the name or in the value.
  const os::Environment inherited = {
      {"HOME", "/home/ana"},    {"npm_config_authtoken", "t"}, {"Path", "/home/ana/bin"}, {"path", "x"},
      {"LANG", "C.UTF-8"},      {"BAD\xFF", "v"},              {"GOOD", "v\xFE"},         {"PYTHONNOUSERSITE", "0"},
  };
  const os::Environment expected = {
      {"HOME", "/home/ana"},
      {"LANG", "C.UTF-8"},
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"PYTHONDONTWRITEBYTECODE", "1"},
      {"PYTHONNOUSERSITE", "1"},
  };
  EXPECT_EQ(test_child_environment(inherited), expected);
}

class ProgramLookup : public ::testing::Test {
 protected:
  std::filesystem::path tool(const std::filesystem::path& dir, const char* name) {
    testing_support::put(dir / name, "#!/bin/sh\n");
    ::chmod((dir / name).c_str(), 0755);
    return dir / name;
  }
  testing_support::TempDir temp;
};

TEST_F(ProgramLookup, FixedPathThenTheClientsFolderThenTheClientsPath) {
  const auto root = temp / "ws";
  const auto own = temp / "own";
  const auto theirs = temp / "theirs";
  const auto script = tool(root / "scripts", "run.sh");
  const auto mine = tool(own, "varnex-only-here");
  const auto later = tool(theirs, "varnex-only-there");
  tool(theirs, "sh");  // never wins over the fixed list
  const std::string client_path = theirs.string();

  EXPECT_EQ(resolve_test_program("scripts/run.sh", root, own, client_path), script);
  // Paths compare element by element, so the expected value has to keep the "./": the lookup joins
  // the command to the root without normalising it.
  EXPECT_EQ(resolve_test_program("./scripts/run.sh", root, own, client_path), root / "./scripts/run.sh");
  EXPECT_EQ(resolve_test_program("varnex-only-here", root, own, client_path), mine);
  EXPECT_EQ(resolve_test_program("varnex-only-there", root, own, client_path), later);
  const auto sh = resolve_test_program("sh", root, own, client_path);
  ASSERT_TRUE(sh);
  EXPECT_TRUE(sh->string().starts_with("/usr/") || sh->string().starts_with("/bin/")) << *sh;
  EXPECT_FALSE(resolve_test_program("varnex-nowhere", root, own, client_path));
  // A command with a slash is tried as a path under the root, and a miss ends the lookup even
  // though scripts/run.sh exists.
  EXPECT_FALSE(resolve_test_program("missing/run.sh", root, own, client_path));
}

}  // namespace
}  // namespace varnex::test_runs
