// A folder name echoed in projects_connect's refusals shows its line
// breaks, tabs, control and bidirectional control characters escaped, so
// the text the candidate reads is the text that was sent.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "projects/projects.hpp"
#include "projects_fixture.hpp"

namespace varnex::projects::connect_names {
namespace {

using testing_support::write_text;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class ConnectNames : public testing_support::ProjectsFixture {};

TEST_F(ConnectNames, ControlAndBidiCharactersOfAFolderNameAreShownEscaped) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"line\nbreak", "line\\nbreak"},
      {"car\rriage", "car\\rriage"},
      {"tab\there", "tab\\there"},
      {"bell\x07", "bell\\u0007"},
      {"esc\x1b[31m", "esc\\u001b[31m"},
      {"del\x7f", "del\\u007f"},
      {"next\xc2\x85line", "next\\u0085line"},
      {"evil\xe2\x80\xaetxt.exe", "evil\\u202etxt.exe"},
      {"embed\xe2\x80\xaaing", "embed\\u202aing"},
      {"mark\xe2\x80\x8f", "mark\\u200f"},
      {"isolate\xe2\x81\xa6x\xe2\x81\xa9", "isolate\\u2066x\\u2069"},
      {"arabic\xd8\x9cmark", "arabic\\u061cmark"},
      {"line\xe2\x80\xa8sep", "line\\u2028sep"},
      {"plain name \xe6\x97\xa5\xe6\x9c\xac", "plain name \xe6\x97\xa5\xe6\x9c\xac"},
  };
  const std::string home = (temp / "home").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(error_message(projects_connect(state, home + "/" + c.name, "project").error()),
              "execution error: " + home + "/" + c.shown + " does not exist.");
    // The same raw name now exists as a file, which leads to the second refusal; the first needs
    // it absent, so the order matters.
    write_text(temp / "home" / c.name, "a file");
    EXPECT_EQ(error_message(projects_connect(state, home + "/" + c.name, "project").error()),
              "execution error: " + home + "/" + c.shown + " is not a folder.");
  }
}

}  // namespace
}  // namespace varnex::projects::connect_names
